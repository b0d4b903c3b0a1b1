// The host's capture tap: the bytes its transport saw, written with the
// verdict on the right record.
#include "line/capture_tap.h"

#include "capture/capture_reader.h"
#include "support/hex.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace host;

namespace {

// Each test plays a short exchange into a CaptureTap, destroys the tap, reads the file back with
// capture::readCapture and compares the frames found there. An Event is one call on the tap: bytes
// that crossed, bytes declared late, or a verdict. A Record is one frame expected in the file,
// with its comment. The table-driven test runs the serial-line cases of kTapCases, and the last
// test covers Modbus TCP, where the stream number of each frame matters too.
struct Event {
    char what; // 'S' sent, 'R' received, 'L' what came since the request was late, 'J' judged (the text is the verdict)
    const char *text;
    // Microseconds after the start of the exchange. 'J' and 'L' events leave it at 0, since
    // judged() and late() take no time.
    qint64 atUs = 0;
};

struct Record {
    char direction; // 'S' to the slave, 'R' to the master
    // Compared as text with toHex() of the frame, so it has to keep that spacing and upper case.
    const char *bytes;
    const char *comment;
};

// Records stand in the order of the 'S' and 'R' events, one for each. The test relies on this to
// find the time of every frame.
struct TapCase {
    const char *name;
    std::vector<Event> events;
    std::vector<Record> records;
};

const char *const kRead = "01 03 00 64 00 02 85 D4";
const char *const kReply = "01 03 04 04 4C 04 4D F8 21";
// Same length and shape as kReply but other register values (1000 and 1001 instead of 1100 and
// 1101), so a mix-up of the two shows in the bytes.
const char *const kLateReply = "01 03 04 03 E8 03 E9 2A 0B";
const char *const kLate = "late reply of an earlier request, dropped";

// A verdict belongs to the last reply bytes that are not late, or to the request if there are
// none. In late_reply_while_waiting_then_nothing, 'L' marks both fragments, so the timeout goes
// back to the request written before them.
const TapCase kTapCases[] = {
    {"reply", {{'S', kRead}, {'R', kReply, 900}, {'J', "good"}}, {{'S', kRead, ""}, {'R', kReply, "good"}}},
    {"fragments_verdict_on_the_last",
     {{'S', kRead}, {'R', "01 03 04", 800}, {'R', "04 4C 04 4D F8 21", 1100}, {'J', "good"}},
     {{'S', kRead, ""}, {'R', "01 03 04", ""}, {'R', "04 4C 04 4D F8 21", "good"}}},
    {"nothing_came_verdict_on_the_request", {{'S', kRead}, {'J', "timeout; sent again"}},
     {{'S', kRead, "timeout; sent again"}}},
    {"late_bytes_before_the_request",
     {{'R', kReply}, {'S', kRead, 50}, {'R', kReply, 900}, {'J', "good"}},
     {{'R', kReply, "late, dropped before the next request"}, {'S', kRead, ""}, {'R', kReply, "good"}}},
    {"late_reply_while_waiting_then_its_own",
     {{'S', kRead}, {'R', kLateReply, 300}, {'L', ""}, {'R', kReply, 900}, {'J', "good"}},
     {{'S', kRead, ""}, {'R', kLateReply, kLate}, {'R', kReply, "good"}}},
    {"late_reply_while_waiting_then_nothing",
     {{'S', kRead}, {'R', "01 03 04", 300}, {'R', "03 E8 03 E9 2A 0B", 310}, {'L', ""}, {'J', "timeout; sent again"}},
     {{'S', kRead, "timeout; sent again"}, {'R', "01 03 04", kLate}, {'R', "03 E8 03 E9 2A 0B", kLate}}},
    {"echo_then_reply",
     {{'S', kRead}, {'R', kRead, 10}, {'R', kReply, 900}, {'J', "good"}},
     {{'S', kRead, ""}, {'R', kRead, ""}, {'R', kReply, "good"}}},
    {"a_request_without_verdict_is_written_before_the_next",
     {{'S', "00 06 00 64 12 34 C4 B3"}, {'S', kRead, 2000}, {'R', kReply, 2900}, {'J', "good"}},
     {{'S', "00 06 00 64 12 34 C4 B3", ""}, {'S', kRead, ""}, {'R', kReply, "good"}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const TapCase &c, std::ostream *os) { *os << c.name; }

class CaptureTapRecords : public ::testing::TestWithParam<TapCase> {};

} // namespace

TEST_P(CaptureTapRecords, VerdictOnTheReplyAndTimesAsTheyCrossed)
{
    const TapCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tap.pcapng"));
    {
        // This inner block ends the tap's life before the file is read back.
        LineSettings line;
        line.device = QStringLiteral("/dev/ttyUSB0");
        CaptureTap tap;
        QString error;
        ASSERT_TRUE(tap.open(path, 0, line, QStringLiteral("test"), 8, error)) << error.toStdString();
        tap.lineOpened();
        // crossed() is given nanoseconds here: an event at 900 us is passed as base + 900000, and
        // must read back as 900 us after the first frame.
        const qint64 base = 1000000000;
        for (const Event &e : c.events) {
            if (e.what == 'J')
                tap.judged(QString::fromLatin1(e.text));
            else if (e.what == 'L')
                tap.late();
            else
                tap.crossed(e.what == 'S' ? Direction::Sent : Direction::Received, hex(e.text), base + 1000 * e.atUs);
        }
    }
    std::vector<capture::CapturedFrame> frames;
    std::string error;
    ASSERT_TRUE(capture::readCapture(path.toStdString(), frames, error)) << error;
    // An assertion that stops the test, because the loop below indexes c.records by frame.
    ASSERT_EQ(frames.size(), c.records.size());
    std::size_t timed = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Record &r = c.records[i];
        EXPECT_TRUE(frames[i].directionKnown);
        EXPECT_EQ(frames[i].direction, r.direction == 'S' ? capture::Direction::ToSlave : capture::Direction::ToMaster);
        EXPECT_EQ(toHex(QByteArray(reinterpret_cast<const char *>(frames[i].bytes.data()),
                                   static_cast<int>(frames[i].bytes.size()))),
                  r.bytes);
        EXPECT_EQ(frames[i].comment, r.comment);
        // Judgements and late marks make no record of their own, so they are passed over. With the
        // events S, R, L, R, J the third frame starts at L and moves on to the second R, at 900
        // us.
        while (c.events[timed].what == 'J' || c.events[timed].what == 'L')
            ++timed;
        // Every case's first event is at 0, so the distance from the first frame equals atUs.
        EXPECT_EQ(frames[i].timeUs - frames[0].timeUs, static_cast<std::uint64_t>(c.events[timed].atUs));
        ++timed;
    }
}

// The case name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Exchanges, CaptureTapRecords, ::testing::ValuesIn(kTapCases),
                         [](const ::testing::TestParamInfo<TapCase> &i) { return std::string(i.param.name); });

// Modbus TCP: each time the line opens, a new TCP stream of its own.
TEST(CaptureTap, EachModbusTcpConnectionIsAStreamOfItsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gateway.pcapng"));
    {
        LineSettings line;
        line.tcpHost = QStringLiteral("192.0.2.10");
        line.tcpPort = 502;
        line.modbusTcp = true;
        CaptureTap tap;
        QString error;
        ASSERT_TRUE(tap.open(path, 0, line, QStringLiteral("test"), 8, error)) << error.toStdString();
        // Both rounds send identical bytes at identical times; only the lineOpened() call tells
        // the connections apart.
        for (int connection = 0; connection < 2; ++connection) {
            tap.lineOpened();
            tap.crossed(Direction::Sent, hex("00 01 00 00 00 06 01 03 00 64 00 02"), 1000);
            tap.crossed(Direction::Received, hex("00 01 00 00 00 07 01 03 04 04 4C 04 4D"), 2000);
            tap.judged(QStringLiteral("good"));
        }
    }
    std::vector<capture::CapturedFrame> frames;
    std::string error;
    ASSERT_TRUE(capture::readCapture(path.toStdString(), frames, error)) << error;
    ASSERT_EQ(frames.size(), 4u);
    // Request and reply of one connection share a stream number, and the second connection gets
    // the next one up.
    EXPECT_EQ(frames[0].stream, 49152);
    EXPECT_EQ(frames[1].stream, 49152);
    EXPECT_EQ(frames[2].stream, 49153);
    EXPECT_EQ(frames[3].comment, "good");
}
