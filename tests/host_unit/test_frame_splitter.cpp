// Frames cut from a line another master drives: reads as they come, with
// the times they came at, and what the splitter makes of them.
#include "line/frame_splitter.h"

#include "protocol/wire_time.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace host;

namespace {

// 19200 baud, 8 data bits, even parity, 1 stop bit.
const qint64 kCharNs = qx768::wireNs(1, 11, 19200);
// About three and a half characters: one is 11 bits at 19200 baud, some 573 us.
const qint64 kSilenceNs = 2005000;

// One step of the line: bytes read at `atUs` (empty bytes: the splitter is
// told that nothing came up to `atUs`).
struct Read {
    QByteArray bytes;
    // Microseconds, turned into nanoseconds by split; the time belongs to the end of the read,
    // when its last byte was in.
    qint64 atUs;
};

// Each frame as "request|reply good|crc HEX" or "noise HEX".
// The response timeout: a frame later than this after a request is not its reply.
constexpr qint64 kReplyWithinNs = 500000000;

// Plays the steps in order through one splitter and gathers the frames from every call. The
// closing finish() hands over what is still held, so a case need not end with a silence.
std::vector<std::string> split(const std::vector<Read> &reads)
{
    FrameSplitter splitter(kCharNs, kSilenceNs, kReplyWithinNs);
    QList<LineFrame> frames;
    for (const Read &r : reads)
        frames += r.bytes.isEmpty() ? splitter.idle(r.atUs * 1000) : splitter.feed(r.bytes, r.atUs * 1000);
    frames += splitter.finish();
    std::vector<std::string> out;
    for (const LineFrame &f : frames) {
        // Noise has no role worth naming.
        if (f.check == LineFrame::Check::Noise) {
            out.push_back("noise " + toHex(f.bytes));
            continue;
        }
        // Noise has been dealt with above, so whatever is not Good here is a frame of known length
        // with a wrong CRC.
        out.push_back(std::string(f.role == LineFrame::Role::Request ? "request " : "reply ") +
                      (f.check == LineFrame::Check::Good ? "good " : "crc ") + toHex(f.bytes));
    }
    return out;
}

std::string good(const char *role, const QByteArray &frame)
{
    return std::string(role) + " good " + toHex(frame);
}

// These constants are used by the table further down and must stay above it, since globals of one
// source file are initialized in the order they are defined.
const QByteArray kRead = withCrc("01 03 00 00 00 02");
const QByteArray kReadReply = withCrc("01 03 04 00 0A 00 0B");
const QByteArray kReadIr = withCrc("02 04 00 10 00 01");
const QByteArray kReadIrReply = withCrc("02 04 02 12 34");

// Works on its own copy. XOR with a nonzero value is sure to change the last byte, while the
// length and the rest stay the same, so the splitter can still tell where the frame ends.
QByteArray badCrc(QByteArray frame)
{
    frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x5A);
    return frame;
}

struct SplitCase {
    const char *name;
    std::vector<Read> reads;
    std::vector<std::string> frames;
};

// Keeps GoogleTest's messages to the case's name instead of a dump of the structure.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, CutsTheLineIntoFrames)
{
    // Compares the whole lists, so a missing, extra or misplaced frame fails as well as a wrong
    // role or check.
    EXPECT_EQ(split(GetParam().reads), GetParam().frames);
}

// Ten coils take two data bytes, which the byte count 02 announces; the reply repeats only start
// and count.
const QByteArray kWriteCoils = withCrc("01 0F 00 13 00 0A 02 CD 01");
const QByteArray kWriteCoilsReply = withCrc("01 0F 00 13 00 0A");
const QByteArray kWriteRegisters = withCrc("01 10 00 01 00 02 04 00 0A 01 02");
const QByteArray kWriteRegistersReply = withCrc("01 10 00 01 00 02");
const QByteArray kIdentify = withCrc("01 2B 0E 01 00");
// Vendor "Ostrel", product code "QX", revision "1.0".
const QByteArray kIdentifyReply = withCrc("01 2B 0E 01 01 00 00 03 00 06 4F 73 74 72 65 6C 01 02 51 58 02 03 31 2E 30");

// A read's own bytes account for part of the time since the one before. In
// reply_split_across_reads the second piece comes 2300 us after the first, more than the silence,
// but its 4 characters take about 2292 us, so the line was not idle. The repeated write shows the
// reply timeout: the second copy comes 699 ms after the first, beyond 500 ms, and is a request;
// the third comes 10 ms later and is the reply.
INSTANTIATE_TEST_SUITE_P(
    Lines, Splitting,
    ::testing::Values(
        SplitCase{"request_then_reply_after_a_silence",
                  {{kRead, 1000}, {kReadReply, 20000}},
                  {good("request", kRead), good("reply", kReadReply)}},
        SplitCase{"back_to_back_in_one_read",
                  {{kRead + kReadReply + kReadIr + kReadIrReply, 5000}},
                  {good("request", kRead), good("reply", kReadReply), good("request", kReadIr),
                   good("reply", kReadIrReply)}},
        SplitCase{"reply_split_across_reads",
                  {{kRead, 1000}, {kReadReply.left(2), 9000}, {kReadReply.mid(2, 4), 11300}, {kReadReply.mid(6), 13000}},
                  {good("request", kRead), good("reply", kReadReply)}},
        SplitCase{"noise_before_a_request_without_a_gap",
                  {{hex("FF 00 7E") + kRead, 4000}, {kReadReply, 20000}},
                  {"noise FF 00 7E", good("request", kRead), good("reply", kReadReply)}},
        SplitCase{"reply_with_a_bad_crc_ends_at_the_silence",
                  {{kRead, 1000}, {badCrc(kReadReply), 20000}, {QByteArray(), 30000}, {kReadIr, 40000}},
                  {good("request", kRead), "reply crc " + toHex(badCrc(kReadReply)), good("request", kReadIr)}},
        SplitCase{"bad_crc_back_to_back_with_a_good_frame",
                  {{kRead, 1000}, {badCrc(kReadReply) + kReadIr, 20000}},
                  {good("request", kRead), "reply crc " + toHex(badCrc(kReadReply)), good("request", kReadIr)}},
        SplitCase{"reply_cut_short_by_the_silence",
                  {{kRead, 1000}, {kReadReply.left(5), 20000}, {kReadIr, 40000}},
                  {good("request", kRead), "noise " + toHex(kReadReply.left(5)), good("request", kReadIr)}},
        SplitCase{"exception_reply",
                  {{kRead, 1000}, {withCrc("01 83 02"), 20000}},
                  {good("request", kRead), good("reply", withCrc("01 83 02"))}},
        SplitCase{"write_coils_with_its_byte_count",
                  {{kWriteCoils + kWriteCoilsReply, 3000}},
                  {good("request", kWriteCoils), good("reply", kWriteCoilsReply)}},
        SplitCase{"write_registers_with_its_byte_count",
                  {{kWriteRegisters.left(7), 1000}, {kWriteRegisters.mid(7) + kWriteRegistersReply, 9000}},
                  {good("request", kWriteRegisters), good("reply", kWriteRegistersReply)}},
        // A single write's reply is its echo: the second of two alike.
        SplitCase{"single_write_and_its_echo",
                  {{withCrc("01 06 00 05 12 34") + withCrc("01 06 00 05 12 34"), 3000}},
                  {good("request", withCrc("01 06 00 05 12 34")), good("reply", withCrc("01 06 00 05 12 34"))}},
        SplitCase{"device_identification_objects",
                  {{kIdentify + kIdentifyReply, 3000}},
                  {good("request", kIdentify), good("reply", kIdentifyReply)}},
        // Three coils read: request and reply are both 8 bytes long.
        SplitCase{"read_bits_with_a_reply_as_long_as_the_request",
                  {{withCrc("01 01 00 00 00 14") + withCrc("01 01 03 CD 6B 05"), 3000}},
                  {good("request", withCrc("01 01 00 00 00 14")), good("reply", withCrc("01 01 03 CD 6B 05"))}},
        // A read of registers from 0x0300 sent again after no reply: as a
        // reply it would be 8 bytes too, but not the 9 its request awaits.
        SplitCase{"read_sent_again_is_a_request",
                  {{withCrc("01 03 03 00 00 02"), 1000}, {withCrc("01 03 03 00 00 02"), 900000},
                   {withCrc("01 03 04 00 01 00 02"), 910000}},
                  {good("request", withCrc("01 03 03 00 00 02")), good("request", withCrc("01 03 03 00 00 02")),
                   good("reply", withCrc("01 03 04 00 01 00 02"))}},
        SplitCase{"single_write_sent_again_after_the_timeout",
                  {{withCrc("01 06 00 05 12 34"), 1000}, {withCrc("01 06 00 05 12 34"), 700000},
                   {withCrc("01 06 00 05 12 34"), 710000}},
                  {good("request", withCrc("01 06 00 05 12 34")), good("request", withCrc("01 06 00 05 12 34")),
                   good("reply", withCrc("01 06 00 05 12 34"))}},
        // A function without a length rule ends at the silence only; the
        // frame after it, of its station and function, is taken for its reply.
        SplitCase{"unknown_functions_end_at_the_silence",
                  {{withCrc("01 41 AA BB"), 1000}, {withCrc("01 41 CC"), 20000}},
                  {good("request", withCrc("01 41 AA BB")), good("reply", withCrc("01 41 CC"))}},
        SplitCase{"reads_closer_than_the_silence_stay_one_frame",
                  {{withCrc("01 41 AA BB").left(3), 1000}, {withCrc("01 41 AA BB").mid(3), 1000 + 3 * kCharNs / 1000}},
                  {good("request", withCrc("01 41 AA BB"))}}),
    [](const ::testing::TestParamInfo<SplitCase> &i) { return std::string(i.param.name); });

TEST(Splitting, AFrameIsHandedOverWhenWholeAndTheRestAtTheSilence)
{
    FrameSplitter splitter(kCharNs, kSilenceNs);
    // The complete request comes out of the same call, without waiting for a silence; the two
    // bytes after it are held as the start of something unfinished.
    const QList<LineFrame> now = splitter.feed(kRead + hex("01 03"), 10000000);
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now.first().bytes, kRead);
    EXPECT_TRUE(splitter.holding());
    // The silence is counted from the time given with the last bytes.
    EXPECT_EQ(splitter.silenceAtNs(), 10000000 + kSilenceNs);
    // One nanosecond early nothing is given up; at the exact time below the rest comes out.
    EXPECT_TRUE(splitter.idle(10000000 + kSilenceNs - 1).isEmpty());
    const QList<LineFrame> later = splitter.idle(10000000 + kSilenceNs);
    ASSERT_EQ(later.size(), 1);
    // Two bytes are too few for a frame, so they can only be noise.
    EXPECT_EQ(later.first().check, LineFrame::Check::Noise);
    EXPECT_FALSE(splitter.holding());
}

TEST(Splitting, ALineThatNeverFallsSilentIsCutAtTheLongestFrame)
{
    FrameSplitter splitter(kCharNs, kSilenceNs);
    QList<LineFrame> frames;
    qint64 at = 0;
    // Each step moves the clock by just the time its 32 bytes take, so the line shows no gap
    // although the reads are about 18 ms apart. Without a limit on length, the 1280 bytes would
    // pile up until the end.
    for (int k = 0; k < 40; ++k)
        frames += splitter.feed(QByteArray(32, '\xAA'), at += 32 * kCharNs);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(frames.isEmpty());
    for (const LineFrame &f : frames)
        EXPECT_EQ(f.check, LineFrame::Check::Noise);
    int cut = 0;
    for (const LineFrame &f : frames)
        cut += f.bytes.size();
    // finish() is not called, so up to one longest frame of 256 bytes may still be held; at least
    // 1024 of the 1280 bytes must have come out.
    EXPECT_GE(cut, 40 * 32 - 256);
}

struct LengthCase {
    const char *name;
    // The first bytes of a frame, as many as have arrived; the CRC is not among them.
    QByteArray head;
    // Whole length including the CRC. 0 means that more bytes are needed to tell, -1 that no
    // length rule applies.
    int request, reply;
};

TEST(Splitting, LengthsByFunctionCode)
{
    // Lengths are the fixed part, the counted data and 2 for the CRC. Write registers with count
    // 04 gives 7 + 4 + 2 = 13. Read/write registers has its request count in the eleventh byte, 11
    // + 4 + 2 = 17, while as a reply the third byte, 06, is the count, 3 + 6 + 2 = 11. Device
    // identification walks its objects: 8 of header, 2 for id and length, 3 of value and the CRC
    // make 15.
    const LengthCase cases[] = {
        {"read registers", hex("01 03 04"), 8, 9},
        {"too short to tell", hex("01"), 0, 0},
        {"write registers before its count", hex("01 10 00 01 00 02"), 0, 8},
        {"write registers with its count", hex("01 10 00 01 00 02 04"), 13, 8},
        {"write coils", hex("01 0F 00 13 00 0A 02"), 11, 8},
        {"exception", hex("01 83"), -1, 5},
        {"mask write", hex("01 16"), 10, 10},
        {"read/write registers", hex("01 17 06 00 00 03 00 10 00 02 04"), 17, 11},
        {"report server id", hex("01 11 05"), 4, 10},
        {"device identification", hex("01 2B 0E 01 01 00 00 01 00 03"), 7, 15},
        {"device identification before its objects", hex("01 2B 0E 01 01 00 00 01 00"), 7, 0},
        {"another encapsulated interface", hex("01 2B 0D"), -1, -1},
        {"unknown", hex("01 41 00"), -1, -1},
    };
    // The same bytes are measured both as a request and as a reply, because the head alone does
    // not say which of the two it is.
    for (const LengthCase &c : cases) {
        EXPECT_EQ(rtuRequestLength(c.head), c.request) << c.name;
        EXPECT_EQ(rtuReplyLength(c.head), c.reply) << c.name;
    }
}

} // namespace
