// Host, driver and simulator together: qx768-poll runs the driver against
// qx768-sim on a pty and its output is checked against the simulator's
// documented memory pattern.
#include "support/area_map.h"
#include "tool_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace {

// The simulator's pattern: the value of element e (zero-based) of an area,
// for station s.
quint16 pattern(int area, int element, int s)
{
    // The pattern runs over Modbus addresses, so the area's offset is added to the element. Area 2
    // begins at 10000, so its element 1 is bit 10001. On station 1 that gives (10001 + 1) % 3 ==
    // 0, a set bit, while elements 0, 2 and 3 read 0.
    const int a = kAreaMap[area].offset + element;
    switch (kAreaMap[area].readFunction) {
    case 1: return (a + s) % 3 == 0;
    case 2: return (a + 2 * s) % 5 == 0;
    // Register 0 reads 1000 on station 1 and 2000 on station 2, so a value shows both the station
    // and the address it came from. The cast keeps the low 16 bits of a sum above 65535.
    case 3: return static_cast<quint16>(1000 * s + a);
    // The added 32768 keeps these registers apart from those read with function 3: address 0 on
    // station 1 gives 33768 here and 1000 there, so a read with the wrong function cannot match.
    default: return static_cast<quint16>(1000 * s + a + 32768);
    }
}

// The source directory is a string literal set at build time and joins the literal beside it, so
// the path is fixed when the test is compiled.
QString tagsFile() { return QStringLiteral(QX768_SOURCE_DIR "/examples/tags.txt"); }

// Runs qx768-poll to its end and returns its output and exit code. Tests that must type to it,
// signal it or read scans while it runs use QProcess or PollProcess instead.
RunResult poll(const QStringList &arguments, int timeoutMs = 60000)
{
    return runProgram(buildPath("qx768-poll"), arguments, timeoutMs);
}

QJsonObject firstScan(const RunResult &r)
{
    // With --json a scan is one line. If there is no line end, or the line is not a JSON object,
    // the result is an empty object, whose lookups give defaults, so the checks on it fail instead
    // of crashing.
    const QByteArray line = r.out.left(r.out.indexOf('\n'));
    return QJsonDocument::fromJson(line).object();
}

// Finds a variable by its name, which for a -v option without one is its area and address as
// typed, such as "7:101". The first match wins, so where several stations share a name the tests
// go by position with valueAt.
QJsonObject valueOf(const QJsonObject &scan, const QString &name)
{
    for (const QJsonValue &v : scan.value(QStringLiteral("values")).toArray())
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    return QJsonObject();
}

// Every plain-format variable of the example tags equals the pattern; the
// moving counter and ramp only need to be numbers.
void expectExampleTags(const QJsonObject &scan, int station)
{
    const QJsonArray values = scan.value(QStringLiteral("values")).toArray();
    // An ASSERT_ returns from this helper alone and the calling test goes on, though it is already
    // marked as failed. The count is the number of variables in the example tags file and changes
    // with it.
    ASSERT_EQ(values.size(), 13);
    for (const QJsonValue &item : values) {
        const QJsonObject v = item.toObject();
        const QString name = v.value(QStringLiteral("name")).toString();
        const QString format = v.value(QStringLiteral("format")).toString();
        const int area = v.value(QStringLiteral("area")).toInt();
        // Addresses in the output are one-based as the user types them, while pattern() takes a
        // zero-based element.
        const int first = v.value(QStringLiteral("address")).toInt() - 1;
        const QJsonArray got = v.value(QStringLiteral("values")).toArray();
        SCOPED_TRACE(name.toStdString());
        if (name == QLatin1String("counter") || name == QLatin1String("ramp")) {
            // The values of these two move between scans, so the check asks for a number and no
            // more.
            EXPECT_TRUE(got.at(0).isDouble());
            continue;
        }
        for (int k = 0; k < got.size(); ++k) {
            // The first value sits at element first, so value k is compared with element first +
            // k. A variable in a format outside this chain counts among the 13, but its values are
            // not compared.
            if (format == QLatin1String("bit") || format == QLatin1String("u16")) {
                EXPECT_EQ(got.at(k).toInt(), pattern(area, first + k, station)) << k;
            } else if (format == QLatin1String("hex")) {
                // arg() writes lower-case digits padded to four, toUpper() then also turns the
                // prefix into "0X", and the replacement restores it: 1019 becomes 0x03fb, then
                // 0X03FB, then 0x03FB.
                EXPECT_EQ(got.at(k).toString(),
                          QStringLiteral("0x%1").arg(pattern(area, first + k, station), 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")));
            } else if (format == QLatin1String("i32")) {
                // The first register is the high word. Words 1000 and 1001 give 1000 * 65536 +
                // 1001 = 65537001. Both words are taken at first, whatever k is, so this fits a
                // variable holding one i32.
                const quint32 v32 = static_cast<quint32>(pattern(area, first, station)) << 16 | pattern(area, first + 1, station);
                // The cast to qint32 reads the joined words as two's complement. JSON numbers
                // arrive as doubles, which hold any 32-bit integer exactly, so the comparison can
                // be exact.
                EXPECT_EQ(static_cast<qint64>(got.at(k).toDouble()), static_cast<qint32>(v32));
            }
        }
    }
}

} // namespace

// The plain path through all three programs: the poller starts its own simulator, reads the
// example tags from station 1 in one scan, prints it as JSON and exits 0.
TEST(Poll, ExampleTagsOnceAsJsonMatchThePattern)
{
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectExampleTags(firstScan(r), 1);
    // With --json the statistics go to standard error, which leaves standard output to the scans.
    // Without it they are on standard output, as ExceptionReplyIsShownAsSuch checks.
    EXPECT_TRUE(r.err.contains("statistics"));
}

// The demo's plant: the example tags read the shipped memory file through
// the simulator qx768-poll starts, and show values a plant would.
TEST(Poll, ExampleTagsOverThePlantMemoryLookLikeAPlant)
{
    const RunResult r = poll({QStringLiteral("--tags"), tagsFile(), QStringLiteral("--simulate"),
                              QStringLiteral("--sim-memory"), QStringLiteral(QX768_SOURCE_DIR "/examples/plant.mem"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    // A missing variable turns into 0 here, because each lookup on an absent key or index gives an
    // empty value. 0 lies outside all the ranges below, so a missing variable fails its check.
    auto first = [&](const char *name) {
        return valueOf(scan, QLatin1String(name)).value(QStringLiteral("values")).toArray().at(0).toDouble();
    };
    const double temperature = first("temperature"), flow = first("total_flow"), speed = first("speed");
    EXPECT_TRUE(temperature >= 20 && temperature <= 23) << temperature;
    // The range lies above 65535, so the value cannot come from a single 16-bit register.
    EXPECT_GE(flow, 123400);
    EXPECT_LT(flow, 200000);
    EXPECT_TRUE(speed >= 1420 && speed <= 1480) << speed;
    // A hex variable is a JSON string with four digits, so it is compared as text. 0x0011 has bits
    // 0 and 4 set.
    EXPECT_EQ(valueOf(scan, QStringLiteral("status_word")).value(QStringLiteral("values")).toArray().at(0).toString(),
              QStringLiteral("0x0011"));
}

// Reads carry 125 registers, as every other master reads; writes go out in
// pieces of 123, the most of one write request.
TEST(Poll, ReadsOf125RegistersAndWritesOf123)
{
    QStringList values;
    // The values 0 to 124 equal their register addresses, so the data in a write frame shows which
    // registers it carries.
    for (int i = 0; i < 125; ++i)
        values << QString::number(i);
    // 125 registers are written and 130 read, one request more than the limit allows in each
    // direction: the writes split into 123 + 2 and the reads into 125 + 5.
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("7:1:130"),
                              QStringLiteral("--block"), QStringLiteral("200"), QStringLiteral("--write"),
                              QStringLiteral("7:1=") + values.join(QLatin1Char(',')), QStringLiteral("--once"),
                              QStringLiteral("--trace")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--block 200 is more than one frame carries; using 125")) << r.err.toStdString();
    // Station 1, function 3, address 0, quantity 7D hex = 125, then the CRC. The block size of 200
    // was cut to this.
    EXPECT_TRUE(r.err.contains(" tx 01 03 00 00 00 7D 85 EB")) << r.err.toStdString();
    // The second read begins at 7D hex = 125, right after the first block, and takes the 5
    // registers left of 130.
    EXPECT_TRUE(r.err.contains(" tx 01 03 00 7D 00 05 ")) << r.err.toStdString();
    // Function 10 hex writes several registers: from address 0, 7B hex = 123 of them, in F6 hex =
    // 246 data bytes.
    EXPECT_TRUE(r.err.contains(" tx 01 10 00 00 00 7B F6 ")) << r.err.toStdString();
    // The second piece starts at address 123 and carries 2 registers in 4 bytes, the values 123
    // and 124. A wrong split would show in the address or in the data.
    EXPECT_TRUE(r.err.contains(" tx 01 10 00 7B 00 02 04 00 7B 00 7C ")) << r.err.toStdString();
    // 124 is the value of the last register written, which the second piece carried, so the scan
    // shows what both writes left behind.
    EXPECT_TRUE(r.out.contains("124")) << r.out.toStdString();
}

// At --block 125 a bit read carries the 2,000 bits of one Modbus read while
// word reads stay at 125 registers, in either station mode; below it
// --block counts bytes of bits as before.
TEST(Poll, BitReadsOf2000BitsAtTheLargestBlock)
{
    // 2:1:2100 begins at bit 10000, 2710 hex. The first read takes 07D0 hex = 2000 bits and the
    // second starts at 12000, 2EE0 hex. It asks for 68 hex = 104 bits, the 100 left over rounded
    // up to 13 whole bytes. With --block 100 a bit read carries 100 bytes, which is 0320 hex = 800
    // bits, and a word read 64 hex = 100 registers.
    struct Case {
        const char *name;
        QStringList options;
        std::vector<QByteArray> frames; // requests that go out, station to quantity
    } cases[] = {
        {"one station", {QStringLiteral("--block"), QStringLiteral("125")},
         {"01 01 27 10 07 D0", "01 01 2E E0 00 68",
          "01 03 00 00 00 7D", "01 03 00 7D 00 05"}},
        {"several stations", {QStringLiteral("--block"), QStringLiteral("125"), QStringLiteral("--multi-station")},
         {"01 01 27 10 07 D0", "01 01 2E E0 00 68",
          "01 03 00 00 00 7D", "01 03 00 7D 00 05"}},
        {"--block 100: 100 bytes of bits", {QStringLiteral("--block"), QStringLiteral("100")},
         {"01 01 27 10 03 20", "01 03 00 00 00 64"}},
    };
    for (const Case &c : cases) {
        // One run asks for bits and words together, so the one --block value is seen acting on
        // both kinds of read.
        const RunResult r = poll(QStringList{QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("2:1:2100"),
                                             QStringLiteral("-v"), QStringLiteral("7:1:130"), QStringLiteral("--once"),
                                             QStringLiteral("--json"), QStringLiteral("--trace")} +
                                 c.options);
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
        // The frames are listed without their CRC. The space looked for after each one makes the
        // last quantity byte match whole and stands before the CRC that follows.
        for (const QByteArray &frame : c.frames)
            EXPECT_TRUE(r.err.contains(" tx " + frame + ' ')) << c.name << ": " << frame.toStdString() << "\n"
                                                            << r.err.toStdString();
        // Each value good and read back whole.
        const QJsonObject bits = valueOf(firstScan(r), QStringLiteral("2:1"));
        EXPECT_EQ(bits.value(QStringLiteral("status")).toString(), QStringLiteral("good")) << c.name;
        // The second read fetched 4 bits more than were asked for, and the variable still shows
        // exactly 2100.
        EXPECT_EQ(bits.value(QStringLiteral("values")).toArray().size(), 2100) << c.name;
    }
}

// Repeats the example tags with --record-framing and expects the same decoded values, now from
// station 3. The other station matters to the check: register 0 reads 3000 there instead of 1000,
// so an ignored --station would fail it.
TEST(Poll, RecordFramingReadsTheSameValues)
{
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"), QStringLiteral("--json"),
                              QStringLiteral("--record-framing"), QStringLiteral("--station"), QStringLiteral("3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectExampleTags(firstScan(r), 3);
}

// Writes registers in decimal and hex, a float, and bits, then reads them back in the same run.
// The writes must go out before the scan of --once for the values to show.
TEST(Poll, WritesReachTheSimulatorAndReadBack)
{
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("7:101:2"), QStringLiteral("-v"),
                              QStringLiteral("9:5:1:f32-cdab"), QStringLiteral("-v"), QStringLiteral("1:3:2"),
                              QStringLiteral("--write"), QStringLiteral("7:101=1234,0x00FF"), QStringLiteral("--write"),
                              QStringLiteral("9:5=-2.5"), QStringLiteral("--write"), QStringLiteral("1:3=1,0"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    // Unwritten, these two registers would read 1100 and 1101 from the pattern, so 1234 and 255
    // can only come from the write.
    EXPECT_EQ(valueOf(scan, QStringLiteral("7:101")).value(QStringLiteral("values")).toArray(),
              (QJsonArray{1234, 255}));
    // -2.5 has an exact binary form, so it survives the way through a 32-bit float and can be
    // compared for equality.
    EXPECT_EQ(valueOf(scan, QStringLiteral("9:5")).value(QStringLiteral("values")).toArray(), (QJsonArray{-2.5}));
    EXPECT_EQ(valueOf(scan, QStringLiteral("1:3")).value(QStringLiteral("values")).toArray(), (QJsonArray{1, 0}));
}

TEST(Poll, ReadOnceThroughTheOnceReadQueue)
{
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--read-once"), QStringLiteral("9:1:3"), QStringLiteral("--read-once"),
                              QStringLiteral("2:1:4"), QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Values read once have their own list in the scan, apart from "values", in the order of the
    // options. Each entry has its own "ok".
    const QJsonArray once = firstScan(r).value(QStringLiteral("read_once")).toArray();
    ASSERT_EQ(once.size(), 2);
    EXPECT_TRUE(once.at(0).toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(once.at(0).toObject().value(QStringLiteral("values")).toArray(),
              (QJsonArray{pattern(9, 0, 1), pattern(9, 1, 1), pattern(9, 2, 1)}));
    // These are bits 10000 to 10003 on station 1. Of the sums 10001 to 10004 only 10002 divides by
    // 3, so the values are 0, 1, 0, 0.
    EXPECT_EQ(once.at(1).toObject().value(QStringLiteral("values")).toArray(),
              (QJsonArray{pattern(2, 0, 1), pattern(2, 1, 1), pattern(2, 2, 1), pattern(2, 3, 1)}));
}

TEST(Poll, SeveralStationsHoldTheirOwnValues)
{
    // @ names the station of a variable or a write. Word 2 of station 5 would read 5001 from the
    // pattern, so 77 shows that the write reached that station.
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--multi-station"), QStringLiteral("-v"), QStringLiteral("7:1:1@2"),
                              QStringLiteral("-v"), QStringLiteral("7:1:1@5"), QStringLiteral("--write"),
                              QStringLiteral("7:2@5=77"), QStringLiteral("-v"), QStringLiteral("7:2:1@5"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray values = firstScan(r).value(QStringLiteral("values")).toArray();
    ASSERT_EQ(values.size(), 3);
    // The results come in the order of the -v options. Word 1 gives 1000 * s, hence 2000 from
    // station 2 and 5000 from station 5, which tells the two replies apart.
    EXPECT_EQ(values.at(0).toObject().value(QStringLiteral("values")).toArray(), (QJsonArray{2000}));
    EXPECT_EQ(values.at(1).toObject().value(QStringLiteral("values")).toArray(), (QJsonArray{5000}));
    EXPECT_EQ(values.at(2).toObject().value(QStringLiteral("values")).toArray(), (QJsonArray{77}));
}

TEST(Poll, RetriesRecoverFromDropsAndCorruptionAndEveryWriteArrives)
{
    // The fixed seed is there to repeat the same losses from run to run. The short timeout keeps
    // each dropped reply cheap, and ten retries leave room for several losses in a row on one
    // request.
    QStringList args{QStringLiteral("--simulate"), QStringLiteral("--sim-drop"), QStringLiteral("0.2"), QStringLiteral("--sim-corrupt"),
                     QStringLiteral("0.2"), QStringLiteral("--sim-seed"), QStringLiteral("11"),
                     QStringLiteral("--retries"), QStringLiteral("10"), QStringLiteral("--timeout"),
                     QStringLiteral("150"), QStringLiteral("--once"), QStringLiteral("--json")};
    for (int i = 0; i < 12; ++i) {
        // Twelve separate writes: words 301 to 312 get 500 to 511. The pattern holds 1300 to 1311
        // there, so a write that went missing would show as its old value.
        args << QStringLiteral("--write") << QStringLiteral("7:%1=%2").arg(301 + i).arg(500 + i);
    }
    args << QStringLiteral("-v") << QStringLiteral("7:301:12");
    const RunResult r = poll(args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    QJsonArray want;
    for (int i = 0; i < 12; ++i)
        want.append(500 + i);
    EXPECT_EQ(valueOf(scan, QStringLiteral("7:301")).value(QStringLiteral("values")).toArray(), want);
    const QJsonObject counters = scan.value(QStringLiteral("counters")).toObject();
    // Without this check the test would also pass on a line that lost nothing. At least one retry
    // shows that the faults took place and were recovered from.
    EXPECT_GT(counters.value(QStringLiteral("retries")).toInt(), 0);
    // No request ran out of retries, so the values above came through retrying and not from a
    // later request that happened to succeed.
    EXPECT_EQ(counters.value(QStringLiteral("give_ups")).toInt(), 0);
}

TEST(Poll, ExceptionReplyIsShownAsSuch)
{
    // A PLC with only 100 holding registers answers word 200 with an exception.
    SimProcess sim({QStringLiteral("--holding-registers"), QStringLiteral("100")});
    ASSERT_TRUE(sim.started());
    // Word 200 is register 199, beyond the 100 the simulator was given. -P none is set because a
    // pseudo-terminal has no parity bit.
    const RunResult r = poll({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                              QStringLiteral("-v"), QStringLiteral("7:200:1"), QStringLiteral("--retries"),
                              QStringLiteral("1"), QStringLiteral("--once"), QStringLiteral("--trace")});
    // Exit code 1 stands for a run without one good value. Where some values are good and others
    // fail, the code is 6, as in the PollPeer tests.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("exception 2")) << r.err.toStdString();
    // An exception reply carries the function with its top bit set, 03 + 80 hex = 83 hex, then the
    // exception code 02 and the CRC.
    EXPECT_TRUE(r.err.contains("01 83 02 C0 F1")) << r.err.toStdString();
    // It answered: with an exception each time, which is said as such.
    EXPECT_TRUE(r.err.contains("the PLC answered, but every reply was an exception")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("never answered")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("exception 2 (illegal data address); given up on the exception (code 71)"))
        << r.err.toStdString();
    // Without --json the statistics are on standard output, below the table.
    EXPECT_TRUE(r.out.contains("statistics"));
}

TEST(Poll, TcpLine)
{
    const int port = freeTcpPort();
    SimProcess sim({QStringLiteral("--tcp-listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(sim.started());
    // --tcp sends the serial line's RTU frames through a socket. Modbus TCP, with its transaction
    // ids, is a different option, --modbus-tcp, used by LateReplies.
    const RunResult r = poll({QStringLiteral("--tcp"), sim.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(firstScan(r).value(QStringLiteral("values")).toArray().at(0).toObject().value(QStringLiteral("values")).toArray(),
              (QJsonArray{1000}));
}

TEST(Poll, PlanPrintsTheBlocksAndTheWireTime)
{
    // No device and no --simulate is given: the plan is worked out from the tags alone and needs
    // no line.
    const RunResult r = poll({QStringLiteral("--tags"), tagsFile(), QStringLiteral("--plan"), QStringLiteral("-b"),
                              QStringLiteral("9600")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Words 100 and 199 of area 7 are read as one block, the gap along.
    EXPECT_TRUE(r.out.contains("10 blocks")) << r.out.toStdString();
    // Address 64 hex = 100 and quantity 64 hex = 100, so the one request covers words 100 to 199.
    // The number of blocks is checked again as frames sent in
    // OnceSendsEachBlockOnceAndItsCountersAgreeWithTheStatistics.
    EXPECT_TRUE(r.out.contains("01 03 00 64 00 64 05 FE")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("at 9600 baud"));
}

// With several stations the host hands the driver merged runs: 1,000
// consecutive one-word tags take as many frames as in the one-station mode,
// at each station.
TEST(Poll, SeveralStationsReadInAsFewFramesAsOne)
{
    QTemporaryDir dir;
    const QString tags = dir.filePath(QStringLiteral("consecutive.txt"));
    QFile file(tags);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A line of the tags file has the name, the area, the one-based address and the count: the
    // first is "t0 7 1 1" and the last "t999 7 1000 1".
    for (int i = 0; i < 1000; ++i)
        file.write(QStringLiteral("t%1 7 %2 1\n").arg(i).arg(i + 1).toLatin1());
    // Closing writes out what is still buffered. The poller is another process and would otherwise
    // read a short file.
    file.close();
    // Runs --plan with extra options and returns the number of blocks it prints, or -1 when the
    // output has no such number. It uses EXPECT_ because an ASSERT_ returns no value and does not
    // compile in a lambda that returns int.
    const auto blocks = [&](const QStringList &more) {
        const RunResult r = poll(QStringList{QStringLiteral("--tags"), tags, QStringLiteral("--plan")} + more);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+) blocks;")).match(QString::fromUtf8(r.out));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int one = blocks({});
    // 1000 words in blocks of 100. This fixed number also keeps the comparisons below from passing
    // on two failed plans that both gave -1.
    EXPECT_EQ(one, 10); // blocks of 100 words, the default
    EXPECT_EQ(blocks({QStringLiteral("--multi-station")}), one);
    // -a 1,2 asks for each variable at both stations. Frames are addressed to one station each, so
    // the count doubles to 20 and no more.
    EXPECT_EQ(blocks({QStringLiteral("-a"), QStringLiteral("1,2")}), 2 * one);
}

// The table written elsewhere than on a terminal has a line per value, each
// with its own name, status and text, in columns as wide as their widest.
TEST(Poll, TheWholeTableHasALinePerValueInItsColumns)
{
    QTemporaryDir dir;
    const QString tags = dir.filePath(QStringLiteral("tags.txt"));
    QFile file(tags);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The three tags cover the shapes a line can take: an array whose elements get an index from
    // their count, a single value without an index, and bits whose index is the address they start
    // from.
    file.write("level hr 1 3 i16\npair 7 20 1 1 hex\ncoils coil 5 4\n");
    file.close();
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--tags"), tags, QStringLiteral("--once")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 9) << r.out.toStdString();
    // The position of the heading is the column at which each value must begin.
    const int valueAt = lines.at(0).indexOf(QLatin1String("value"));
    // Words 1 to 3 read 1000 to 1002. Word 20 is element 19, so 1019, which is 03FB hex. Of coils
    // 5 to 8 only coil 6 is set: its Modbus address is 5, and 5 + 1 divides by 3.
    const struct {
        const char *name, *format, *value;
    } expected[] = {{"level[1]", "i16", "1000"}, {"level[2]", "i16", "1001"}, {"level[3]", "i16", "1002"},
                    {"pair", "hex", "0x03FB"},   {"coils[5]", "bit", "0"},    {"coils[6]", "bit", "1"},
                    {"coils[7]", "bit", "0"},    {"coils[8]", "bit", "0"}};
    for (int i = 0; i < 8; ++i) {
        const QString &line = lines.at(i + 1);
        // Skipping empty parts removes the padding between columns. The count of 8 holds because
        // these cells contain no spaces; an exception text in the status column would give more.
        const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(cells.size(), 8) << line.toStdString();
        EXPECT_EQ(cells.at(0), QLatin1String(expected[i].name)) << line.toStdString();
        EXPECT_EQ(cells.at(5), QLatin1String(expected[i].format)) << line.toStdString();
        EXPECT_EQ(cells.at(6), QLatin1String("good")) << line.toStdString();
        // The rest of the line from the heading's position must equal the value, so this checks
        // its alignment and that nothing follows it.
        EXPECT_EQ(line.mid(valueAt), QLatin1String(expected[i].value)) << line.toStdString();
    }
    EXPECT_TRUE(lines.at(9).startsWith(QLatin1String("scan "))) << r.out.toStdString();
}

// The values of merged runs are mapped back to each variable and station.
TEST(Poll, SeveralStationsShowEachVariableFromItsRun)
{
    // Word 10 is asked for before word 5, so the order on the command line differs from the order
    // of addresses. Values handed out by their place in a merged run would land on the wrong
    // variable.
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("-a"), QStringLiteral("1,3"), QStringLiteral("-v"), QStringLiteral("7:10:2"),
                              QStringLiteral("-v"), QStringLiteral("7:5:1"), QStringLiteral("-v"), QStringLiteral("1:3:2"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray values = firstScan(r).value(QStringLiteral("values")).toArray();
    // Three variables at two stations each.
    ASSERT_EQ(values.size(), 6);
    for (const QJsonValue &item : values) {
        const QJsonObject v = item.toObject();
        const int station = v.value(QStringLiteral("station")).toInt();
        const int area = v.value(QStringLiteral("area")).toInt();
        const int first = v.value(QStringLiteral("address")).toInt() - 1;
        const QJsonArray got = v.value(QStringLiteral("values")).toArray();
        // A failure prints the whole JSON entry, which names the station and the variable it
        // belongs to.
        SCOPED_TRACE(QJsonDocument(v).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(v.value(QStringLiteral("status")).toString(), QStringLiteral("good"));
        // The pattern is taken for the station named in the entry itself, so a value filed under
        // the wrong station fails: word 5 is 1004 on station 1 and 3004 on station 3.
        for (int k = 0; k < got.size(); ++k)
            EXPECT_EQ(got.at(k).toInt(), pattern(area, first + k, station));
    }
}

TEST(Poll, BadInputGivesItsMessageAndStatus)
{
    QTemporaryDir dir;
    const QString badTags = dir.filePath(QStringLiteral("bad.txt"));
    QFile file(badTags);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# fine\nok 7 1 1\nbroken 12 1 1\n");
    file.close();
    // The exit code tells the kinds of failure apart: 2 for the command line, 3 for the tags file,
    // 4 for a line that cannot be opened or connected, 5 for the driver library.
    const struct {
        QStringList arguments;
        int status;
        QString message;
    } rows[] = {
        {{QStringLiteral("--device"), QStringLiteral("/dev/qx768-missing"), QStringLiteral("-v"), QStringLiteral("7:1:1")},
         4,
         QStringLiteral("cannot open /dev/qx768-missing")},
        {{QStringLiteral("--tags"), badTags}, 3, badTags + QStringLiteral(":3: area must be 0 to 9")},
        {{QStringLiteral("--tags"), dir.filePath(QStringLiteral("none.txt"))}, 3, QStringLiteral("cannot read")},
        {{QStringLiteral("-v"), QStringLiteral("7:0:1")}, 2, QStringLiteral("one-based")},
        {{QStringLiteral("--frobnicate")}, 2, QStringLiteral("unknown option")},
        {{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1"), QStringLiteral("-v"), QStringLiteral("7:1:1")},
         4,
         QStringLiteral("cannot connect")},
        {{QStringLiteral("--simulate"), QStringLiteral("--driver"), QStringLiteral("/nonexistent/libx.so")},
         5,
         QStringLiteral("cannot load the driver")},
        // An empty $DEV in a script: refused, never the simulator's values.
        {{QStringLiteral("-v"), QStringLiteral("7:1:1"), QStringLiteral("--once")}, 2, QStringLiteral("no line given")},
    };
    for (const auto &row : rows) {
        const RunResult r = poll(row.arguments, 20000);
        EXPECT_EQ(r.exitCode, row.status) << row.message.toStdString();
        // The messages contain file paths, so they are decoded in the local encoding before they
        // are compared.
        EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains(row.message)) << r.err.toStdString();
    }
}

TEST(Poll, RefusesADriverThatLacksAnExport)
{
    // The host's own binary is a shared object of sorts but exports no driver.
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--driver"), QStringLiteral(QX768_LIBQTCORE)});
    // The library loads but lacks the functions a driver must have. The exit code is that of a
    // library that cannot be loaded, and the message tells which function was not found.
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.err.contains("does not export SetComInfo")) << r.err.toStdString();
}

// Covers what --once does not: a running poller that takes a write from its standard input and
// ends on Ctrl-C with its statistics.
TEST(Poll, WritesTypedWhilePollingAndStatisticsOnInterrupt)
{
    QProcess p;
    p.start(buildPath("qx768-poll"), {QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("7:50:1"), QStringLiteral("--interactive"),
                                      QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("20")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Returns the next scan, or an empty object if nothing arrives for ten seconds or the process
    // ends. The wait repeats until a whole line is there, because a scan can arrive in pieces.
    auto nextScan = [&p]() {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(10000))
                return QJsonObject();
        return QJsonDocument::fromJson(p.readLine()).object();
    };
    auto value = [](const QJsonObject &scan) {
        return scan.value(QStringLiteral("values")).toArray().at(0).toObject().value(QStringLiteral("values")).toArray().at(0).toInt();
    };
    // Word 50 is element 49, so 1000 + 49. Waiting for this scan also makes sure the poller is
    // running before anything is typed.
    EXPECT_EQ(value(nextScan()), 1049);
    p.write("7:50=4242\n");
    int seen = 0;
    // Scans already made or under way when the write is typed still show 1049, so up to 50 scans
    // are read before the write counts as lost.
    for (int i = 0; i < 50 && seen != 4242; ++i)
        seen = value(nextScan());
    EXPECT_EQ(seen, 4242);
    // A process that has ended has no id: kill(0) would stop the test's own group.
    ASSERT_GT(p.processId(), 0);
    kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    // NormalExit means that the poller handled SIGINT and returned. A process ended by the signal
    // itself would be a CrashExit and would print no statistics.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("statistics"));
}

TEST(Poll, LocalEchoOfTwoWireLinesIsDiscarded)
{
    // The two --echo options differ: the simulator's makes it repeat each request on the line, as
    // a two-wire adapter does, and the poller's makes it discard that copy.
    SimProcess sim({QStringLiteral("--echo")});
    ASSERT_TRUE(sim.started());
    const QStringList common{QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                             QStringLiteral("-v"), QStringLiteral("7:3:1"), QStringLiteral("--once"),
                             QStringLiteral("--json"), QStringLiteral("--retries"), QStringLiteral("0"),
                             QStringLiteral("--timeout"), QStringLiteral("300")};
    const RunResult withEcho = poll(common + QStringList{QStringLiteral("--echo")});
    ASSERT_EQ(withEcho.exitCode, 0) << withEcho.err.toStdString();
    EXPECT_EQ(valueOf(firstScan(withEcho), QStringLiteral("7:3")).value(QStringLiteral("values")).toArray(),
              (QJsonArray{1002}));
    // Without --echo the host takes its own request for the reply.
    const RunResult without = poll(common);
    // With no retries the one exchange fails, no value is good, and the exit code is 1. This also
    // shows that the simulator really echoes, without which the first run would prove little.
    EXPECT_EQ(without.exitCode, 1);
}

TEST(Poll, Rs485ModeOnAPortWithoutItIsAClearError)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                              QStringLiteral("--rs485"), QStringLiteral("-v"), QStringLiteral("7:1:1"),
                              QStringLiteral("--once")});
    // The same code as for a device that cannot be opened: the option is refused while the line is
    // set up, instead of polling without RS-485 mode.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("cannot switch to RS-485 mode")) << r.err.toStdString();
}

namespace {

// A running qx768-poll whose JSON scans are read one by one.
class PollProcess {
public:
    // A constructor cannot use ASSERT_, so the outcome is kept in started and each test asserts it
    // before it asks for a scan.
    explicit PollProcess(const QStringList &arguments)
    {
        process.start(buildPath("qx768-poll"), arguments);
        started = process.waitForStarted(5000);
    }
    // Also runs when a failed ASSERT_ leaves the test early, so no poller is left behind. The kill
    // needs no cooperation from a poller that may be stuck.
    ~PollProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Returns the next JSON line as an object, or an empty one when none comes in time or the
    // process has ended. Lines already received are still delivered after its end, because the
    // buffer is looked at first.
    QJsonObject nextScan(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        // The clock runs over the whole call, so output that keeps arriving without a line end
        // cannot prolong it forever. As each wait may take timeoutMs itself, the call can last
        // nearly twice that.
        while (!process.canReadLine())
            if (clock.elapsed() > timeoutMs || !process.waitForReadyRead(timeoutMs))
                return QJsonObject();
        return QJsonDocument::fromJson(process.readLine()).object();
    }
    // Sends SIGINT; true when it ended within the time.
    bool interrupt(int withinMs)
    {
        // An ended process has no id, and kill(0) would stop the test's own group.
        if (process.processId() <= 0)
            return process.waitForFinished(withinMs);
        kill(static_cast<pid_t>(process.processId()), SIGINT);
        // False means that the poller was still running when the time was up, which the tests
        // report as a Ctrl-C that did not work.
        return process.waitForFinished(withinMs);
    }
    // Public, because the tests read standard error and the exit code from it and also type into
    // it or kill it.
    QProcess process;
    bool started = false;
};

// Good values that are not the simulator's pattern for station 1's holding
// registers, in the scans given.
int wrongGood(const QList<QJsonObject> &scans, int &good)
{
    // Returns the number of good variables with a wrong value and adds the number of good ones to
    // the caller's count, which is not reset here.
    int wrong = 0;
    for (const QJsonObject &scan : scans)
        for (const QJsonValue &item : scan.value(QStringLiteral("values")).toArray()) {
            const QJsonObject v = item.toObject();
            // A timeout or an error is allowed in these scans. What must not happen is a value
            // marked good that belongs to another request.
            if (v.value(QStringLiteral("status")).toString() != QLatin1String("good"))
                continue;
            ++good;
            const int first = v.value(QStringLiteral("address")).toInt();
            const QJsonArray got = v.value(QStringLiteral("values")).toArray();
            // Holding registers from 1 up are area 7 with offset 0. The first mismatch ends the
            // loop, so a variable counts as wrong once however many of its values differ.
            for (int k = 0; k < got.size(); ++k)
                if (got.at(k).toInt() != static_cast<int>(pattern(7, first - 1 + k, 1))) {
                    ++wrong;
                    break;
                }
        }
    return wrong;
}

// One case of the late-reply test: how late the simulator answers, compared with the timeout and
// guard given to the poller.
struct LateRow {
    const char *name;
    const char *line; // pty, rtu_tcp, modbus_tcp
    int delayMs;
    // In seconds, as -o takes it: "0.2" is 200 ms. The long option --timeout in other tests takes
    // milliseconds.
    const char *timeout;
    const char *guard; // empty: the default
    int scans;
    bool noted; // late replies keep coming: said once, with the -o that fits
};

// GoogleTest finds this function by its name and parameter type and uses it to print the
// parameter. Without it a failure would show the bytes of the struct.
void PrintTo(const LateRow &row, std::ostream *os)
{
    *os << row.name;
}

// Holds nothing of its own: the fixture only gives the test its LateRow through GetParam().
class LateReplies : public ::testing::TestWithParam<LateRow> {};

} // namespace

// A slave that answers after the response timeout, by any amount, with two
// blocks alike in station, function and byte count: a late reply to one is
// never shown good as the other's, on every line, with any guard, through
// the driver's blocks and the host's own exact reads. On a pty and RTU over
// TCP the line proves itself in step before the other block goes out; on
// Modbus TCP the transaction id tells the replies apart. A few scans, one
// retry: each late reply comes into the next request's wait at once.
TEST_P(LateReplies, AreNeverShownGoodForAnotherRequest)
{
    const LateRow &row = GetParam();
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "--exact" : "the driver's blocks");
        const QString delay = QString::number(row.delayMs);
        // Stays empty on a pty, where the poller starts its own simulator. It is declared before
        // the poller below, so it is destroyed after it and the line outlives its user.
        std::unique_ptr<SimProcess> sim;
        QStringList args;
        if (QLatin1String(row.line) == QLatin1String("pty")) {
            args << QStringLiteral("--simulate") << QStringLiteral("--sim-delay") << delay;
        } else {
            const bool modbus = QLatin1String(row.line) == QLatin1String("modbus_tcp");
            // Port 0 lets the system choose a free port, and the poller is then given the endpoint
            // the simulator reports.
            sim = std::make_unique<SimProcess>(QStringList{modbus ? QStringLiteral("--modbus-tcp-listen")
                                                                  : QStringLiteral("--tcp-listen"),
                                                           QStringLiteral("0"), QStringLiteral("--delay"), delay});
            ASSERT_TRUE(sim->started());
            args << (modbus ? QStringLiteral("--modbus-tcp") : QStringLiteral("--tcp")) << sim->endpoint;
        }
        // Both reads take 4 registers, so their RTU replies have the same station, function and
        // byte count, and no address. Only the data differs: 1000 to 1003 for the first and 1300
        // to 1303 for the second, which is how wrongGood notices a mix-up.
        args << QStringLiteral("-v") << QStringLiteral("hr:1:4") << QStringLiteral("-v") << QStringLiteral("hr:301:4")
             << QStringLiteral("-o") << QLatin1String(row.timeout) << QStringLiteral("--retries") << QStringLiteral("1")
             << QStringLiteral("--json") << QStringLiteral("-l") << QStringLiteral("0") << QStringLiteral("--trace");
        // An empty guard means that the option is left out, which is different from passing "0".
        if (*row.guard != 0)
            args << QStringLiteral("--late-guard") << QLatin1String(row.guard);
        if (exact)
            args << QStringLiteral("--exact");
        PollProcess p(args);
        ASSERT_TRUE(p.started);
        QList<QJsonObject> scans;
        for (int k = 0; k < row.scans; ++k) {
            const QJsonObject scan = p.nextScan(60000);
            ASSERT_FALSE(scan.isEmpty()) << p.process.readAllStandardError().toStdString();
            scans << scan;
        }
        int good = 0;
        // The count of good values is printed but not checked, since a slave this late may leave
        // few good ones or none.
        EXPECT_EQ(wrongGood(scans, good), 0) << good << " good";
        if (!row.noted)
            continue;
        // The poller has to end before its standard error is read, so that all it wrote is there,
        // above all for the count of exactly one message.
        p.process.kill();
        p.process.waitForFinished(3000);
        const QByteArray err = p.process.readAllStandardError();
        EXPECT_GT(scans.last().value(QStringLiteral("counters")).toObject().value(QStringLiteral("late_replies")).toInt(), 0);
        EXPECT_TRUE(err.contains("late reply of station 1 (")) << err.toStdString();
        // Late replies keep coming in each scan, but the advice is given once per run.
        EXPECT_EQ(err.count("qx768-poll: station 1 answers after about "), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("; the response timeout is 200 ms (-o 0.2): use -o ")) << err.toStdString();
    }
}

// The delays pass the timeout by little and by much, with the default guard and with none, on all
// three kinds of line. The names become parts of test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Poll, LateReplies,
    ::testing::Values(LateRow{"pty_450ms_o200ms", "pty", 450, "0.2", "", 3, true},
                      LateRow{"pty_2500ms_o1s", "pty", 2500, "1", "", 2, false},
                      LateRow{"pty_300ms_o200ms_no_guard", "pty", 300, "0.2", "0", 3, false},
                      LateRow{"rtu_tcp_450ms_o200ms", "rtu_tcp", 450, "0.2", "", 3, true},
                      LateRow{"rtu_tcp_300ms_o200ms_no_guard", "rtu_tcp", 300, "0.2", "0", 3, false},
                      LateRow{"pty_300ms_o200ms_within_the_guard", "pty", 300, "0.2", "", 3, false},
                      LateRow{"pty_1100ms_o1s_within_the_guard", "pty", 1100, "1", "", 2, false},
                      LateRow{"modbus_tcp_450ms_o200ms", "modbus_tcp", 450, "0.2", "", 3, false}),
    [](const ::testing::TestParamInfo<LateRow> &row) { return std::string(row.param.name); });

namespace {

// Takes an entry by position, which follows the order of the -v options, and so works where
// several entries share a name. Beyond the end, or on an empty scan, it gives an empty object.
QJsonObject valueAt(const QJsonObject &scan, int k)
{
    return scan.value(QStringLiteral("values")).toArray().at(k).toObject();
}

// Gives an empty string when there is no such entry. That equals none of the statuses waited for,
// so a loop goes on and the check after it fails.
QString statusAt(const QJsonObject &scan, int k)
{
    return valueAt(scan, k).value(QStringLiteral("status")).toString();
}

// In an RTU request the station and function come first, then the address with its high byte
// first: 01 2B hex is 299. The casts matter because char may be signed, and a byte from 80 hex up
// would then spread its sign over the result. The request needs at least 4 bytes.
int registerAddress(const QByteArray &request)
{
    return static_cast<quint8>(request.at(2)) << 8 | static_cast<quint8>(request.at(3));
}

// Two variables in two blocks: holding register 0 and 299 of station 1.
const QStringList kTwoBlocks{QStringLiteral("-v"), QStringLiteral("7:1:1"), QStringLiteral("-v"),
                             QStringLiteral("7:300:1"), QStringLiteral("--block"), QStringLiteral("10"),
                             QStringLiteral("--retries"), QStringLiteral("1"), QStringLiteral("--timeout"),
                             QStringLiteral("200")};

} // namespace

// Replies that are not the PLC's answer to this request are never shown as
// good: each gets its status, and --once exits 6 because one value failed.
TEST(PollPeer, RepliesThatAreNotTheAnswerAreShownAsWhatTheyAre)
{
    // One fault per row, applied to the second block only, so the first shows that the line itself
    // works. A full reply with one register has 3 + 2 + 2 = 7 bytes, and the short one stops after
    // 4 of them.
    const struct {
        const char *name;
        std::function<QByteArray(const QByteArray &)> second; // the answer to the read of register 299
        QString status;
        QString detail;
    } rows[] = {
        {"right CRC, wrong station",
         [](const QByteArray &q) {
             QByteArray r = holdingRegistersReply(q);
             r[0] = 2;
             // The old CRC is cut off and a new one made over the changed station, so the reply
             // passes the CRC check and the station is the one thing wrong with it.
             return withCrc(r.left(r.size() - 2));
         },
         QStringLiteral("bad_reply"), QStringLiteral("wrong station 2")},
        {"exception 2",
         [](const QByteArray &) { return withCrc(QByteArray::fromHex("018302")); },
         QStringLiteral("exception"), QStringLiteral("exception 2 (illegal data address)")},
        {"CRC error",
         [](const QByteArray &q) {
             QByteArray r = holdingRegistersReply(q);
             // Byte 3 is the first data byte, after station, function and byte count. Flipping a
             // bit there and keeping the CRC gives a reply of the right shape and length that
             // fails on its CRC.
             r[3] = static_cast<char>(r.at(3) ^ 1);
             return r;
         },
         QStringLiteral("crc_error"), QStringLiteral("CRC error")},
        {"short reply",
         [](const QByteArray &q) { return holdingRegistersReply(q).left(4); },
         QStringLiteral("wrong_length"), QStringLiteral("wrong length (4 of 7 bytes)")},
        {"silence", [](const QByteArray &) { return QByteArray(); }, QStringLiteral("timeout"),
         QStringLiteral("timeout")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer([&row](const QByteArray &q, int, int) {
            ScriptedPeer::Answer a;
            // 7:300 is register 299. The first block, at register 0, gets a proper reply in every
            // row.
            a.bytes = registerAddress(q) == 299 ? row.second(q) : holdingRegistersReply(q);
            return a;
        });
        const RunResult r = poll(QStringList{QStringLiteral("--tcp"), peer.endpoint, QStringLiteral("--once"),
                                             QStringLiteral("--json"), QStringLiteral("--trace")} +
                                 kTwoBlocks);
        EXPECT_EQ(r.exitCode, 6) << r.err.toStdString();
        const QJsonObject scan = firstScan(r);
        EXPECT_EQ(statusAt(scan, 0), QStringLiteral("good"));
        EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("values")).toArray(), (QJsonArray{1000}));
        EXPECT_EQ(statusAt(scan, 1), row.status) << r.out.toStdString();
        // The failed variable carries null, not an old or a guessed number, so a reader that
        // ignores the status still gets no value.
        EXPECT_TRUE(valueAt(scan, 1).value(QStringLiteral("values")).isNull()) << r.out.toStdString();
        EXPECT_TRUE(valueAt(scan, 1).value(QStringLiteral("detail")).toString().contains(row.detail))
            << r.out.toStdString();
        // The trace names the verdict beside each reply, and the give-up.
        EXPECT_TRUE(r.err.contains(row.detail.toUtf8())) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(row.status == QLatin1String("exception") ? "; given up on the exception (code "
                                                                             : "; given up (code "))
            << r.err.toStdString();
    }
}

// An exception is named in the table as fits its 80 columns, in full in
// JSON.
TEST(PollPeer, ExceptionNamesItsCodeInTheTable)
{
    const struct {
        const char *reply; // to the read of hr:300, without its CRC
        const char *table;
        const char *detail;
    } cases[] = {
        {"01 83 02", "exception 2 (illegal address)", "exception 2 (illegal data address)"},
        {"01 83 0B", "exception 11 (gateway target)", "exception 11 (gateway target device failed to respond)"},
    };
    // The codes are hexadecimal in the reply and decimal in the text: 0B becomes exception 11.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.detail);
        ScriptedPeer peer([&c](const QByteArray &q, int, int) {
            ScriptedPeer::Answer a;
            // fromHex skips the spaces in the listed bytes, and withCrc completes them into a
            // frame.
            a.bytes = registerAddress(q) == 299 ? withCrc(QByteArray::fromHex(c.reply)) : holdingRegistersReply(q);
            return a;
        });
        const RunResult r = poll(QStringList{QStringLiteral("--tcp"), peer.endpoint, QStringLiteral("--once")} + kTwoBlocks);
        EXPECT_EQ(r.exitCode, 6) << r.err.toStdString();
        const QString table = QString::fromUtf8(r.out);
        // The failed value shows no number; the good one does, with its Modbus address.
        EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("7:300 +7 +300 +hr:300 .*") +
                                                      QRegularExpression::escape(QLatin1String(c.table)) +
                                                      QStringLiteral("  -\\n"))))
            << r.out.toStdString();
        EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("7:1 +7 +1 +hr:1 .* good +1000\\n"))))
            << r.out.toStdString();
        // The shortened exception names exist for this limit, so it is checked on the lines that
        // contain them.
        for (const QString &line : table.split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), 80) << line.toStdString();
        // The full text is in the JSON output, so the same peer serves a second run on a new
        // connection.
        const RunResult json =
            poll(QStringList{QStringLiteral("--tcp"), peer.endpoint, QStringLiteral("--once"), QStringLiteral("--json")} +
                 kTwoBlocks);
        EXPECT_EQ(valueOf(firstScan(json), QStringLiteral("7:300")).value(QStringLiteral("detail")).toString(),
                  QLatin1String(c.detail))
            << json.out.toStdString();
    }
}

TEST(PollPeer, AFloodingPeerNeitherStallsThePollerNorPassesAsGood)
{
    // The peer answers each request with an endless stream, so the poller cannot rely on the line
    // falling silent to end its wait.
    ScriptedPeer peer([](const QByteArray &, int, int) {
        ScriptedPeer::Answer a;
        a.flood = true;
        return a;
    });
    PollProcess p({QStringLiteral("--tcp"), peer.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                   QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("10"), QStringLiteral("--retries"),
                   QStringLiteral("0"), QStringLiteral("--timeout"), QStringLiteral("100")});
    ASSERT_TRUE(p.started);
    const QJsonObject scan = p.nextScan();
    ASSERT_FALSE(scan.isEmpty()) << p.process.readAllStandardError().toStdString();
    // The kind of error depends on where the poller cuts into the stream, so the check only
    // demands that it is not good.
    EXPECT_NE(statusAt(scan, 0), QStringLiteral("good"));
    EXPECT_TRUE(valueAt(scan, 0).value(QStringLiteral("values")).isNull());
    ASSERT_TRUE(p.interrupt(3000)) << "Ctrl-C did not end it while the peer floods";
    EXPECT_EQ(p.process.exitCode(), 1); // never a good reply
}

TEST(PollPeer, AClosedConnectionIsReopenedAndTheValuesAreStaleMeanwhile)
{
    // The first connection answers two requests and closes; later ones answer.
    int onFirst = 0; // touched by the peer's thread only
    // The last argument numbers the connections from 0. The callback runs on the peer's thread,
    // and onFirst is declared before the peer so that it outlives it.
    ScriptedPeer peer([&onFirst](const QByteArray &q, int, int connection) {
        ScriptedPeer::Answer a;
        a.bytes = holdingRegistersReply(q);
        // Requests are counted on connection 0 alone, because the test before && stops the count
        // on later ones. The second answer there is sent with the order to close, and connections
        // 1 and up stay open.
        a.close = connection == 0 && ++onFirst == 2;
        return a;
    });
    PollProcess p({QStringLiteral("--tcp"), peer.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                   QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("20"), QStringLiteral("--timeout"),
                   QStringLiteral("200")});
    ASSERT_TRUE(p.started);
    EXPECT_EQ(statusAt(p.nextScan(), 0), QStringLiteral("good"));
    QJsonObject scan;
    // One or more good scans may come before the closing is noticed, so this reads on until the
    // status changes, 50 scans at most.
    for (int i = 0; i < 50; ++i) {
        scan = p.nextScan();
        if (statusAt(scan, 0) != QStringLiteral("good"))
            break;
    }
    EXPECT_EQ(statusAt(scan, 0), QStringLiteral("line_down")) << QJsonDocument(scan).toJson().toStdString();
    // While the line is down the entry says since when its value is out of date.
    EXPECT_TRUE(valueAt(scan, 0).contains(QStringLiteral("stale_since")));
    for (int i = 0; i < 50 && statusAt(scan, 0) != QStringLiteral("good"); ++i)
        scan = p.nextScan();
    EXPECT_EQ(statusAt(scan, 0), QStringLiteral("good"));
    EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("values")).toArray(), (QJsonArray{1000}));
    // Standard error is read after the poller has ended, so both messages, the loss and the
    // return, are in it.
    ASSERT_TRUE(p.interrupt(5000));
    const QByteArray err = p.process.readAllStandardError();
    EXPECT_TRUE(err.contains("lost: the peer closed the connection; reconnecting")) << err.toStdString();
    EXPECT_TRUE(err.contains("back after")) << err.toStdString();
    // Said in its own words, never as a raw Qt warning.
    EXPECT_FALSE(err.contains("QAbstractSocket")) << err.toStdString();
    EXPECT_FALSE(err.contains("not allowed in")) << err.toStdString();
}

TEST(Poll, ThreeHundredQuickWritesAllReachTheSimulator)
{
    PollProcess p({QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("7:1:300"), QStringLiteral("--interactive"),
                   QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("10")});
    ASSERT_TRUE(p.started);
    // The first scan shows that the simulator and the line are up before the writes are typed.
    ASSERT_FALSE(p.nextScan().isEmpty());
    QByteArray typed;
    QJsonArray want;
    for (int i = 1; i <= 300; ++i) {
        // Builds lines such as "7:1=5001" up to "7:300=5300". The pattern gives 1000 to 1299 in
        // these words, so no old value can pass for a written one.
        typed += QByteArray::number(7) + ':' + QByteArray::number(i) + '=' + QByteArray::number(5000 + i) + '\n';
        want.append(5000 + i);
    }
    // All 300 lines go in at once, faster than they can be sent, so the poller must queue them
    // while it keeps scanning.
    p.process.write(typed);
    QJsonArray seen;
    // The writes land over many scans, so the loop waits for the one in which all 300 values are
    // right together.
    for (int i = 0; i < 400 && seen != want; ++i)
        seen = valueAt(p.nextScan(), 0).value(QStringLiteral("values")).toArray();
    EXPECT_EQ(seen, want);
    ASSERT_TRUE(p.interrupt(5000));
    EXPECT_EQ(p.process.exitCode(), 0);
    EXPECT_FALSE(p.process.readAllStandardError().contains("did not reach")) ;
}

TEST(Poll, StationsAsTypedAreTheStationsAsked)
{
    // Stations named with @ are mixed with a variable that has none. Without --multi-station on
    // the command line the poller changes to that mode itself and says so.
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("7:1:1@2"), QStringLiteral("-v"), QStringLiteral("7:1:1"),
                              QStringLiteral("--write"), QStringLiteral("7:5@3=77"), QStringLiteral("-v"),
                              QStringLiteral("7:5:1@3"), QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("several-stations mode")) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("station")).toInt(), 2);
    EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("values")).toArray(), (QJsonArray{2000}));
    // The variable without @ is read from station 1, the default, and not from the station named
    // before it.
    EXPECT_EQ(valueAt(scan, 1).value(QStringLiteral("values")).toArray(), (QJsonArray{1000}));
    EXPECT_EQ(valueAt(scan, 2).value(QStringLiteral("values")).toArray(), (QJsonArray{77}));
}

TEST(Poll, BroadcastWritesGoOutWithoutAReply)
{
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--write"), QStringLiteral("7:9@0=4321"), QStringLiteral("-v"),
                              QStringLiteral("7:9:1"), QStringLiteral("--once"), QStringLiteral("--json"),
                              QStringLiteral("--trace")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("broadcast address")) << r.err.toStdString();
    // Station 0, function 06, address 8 for word 9, and 10E1 hex = 4321.
    EXPECT_TRUE(r.err.contains("00 06 00 08 10 E1")) << r.err.toStdString();
    // A broadcast gets no reply, so reading the word back from station 1 is what shows that the
    // write was taken.
    EXPECT_EQ(valueAt(firstScan(r), 0).value(QStringLiteral("values")).toArray(), (QJsonArray{4321}));
}

TEST(Poll, RefusedBeforePollingWithTheReason)
{
    // The ranges are tried at their ends. 7:8190:5 would reach word 8194 of 8192. 6:512:1:i32
    // starts on the last word but needs two. 9:2048=1,2 has its second value one word too far.
    const struct {
        QStringList arguments;
        int status;
        QString message;
    } rows[] = {
        {{QStringLiteral("-v"), QStringLiteral("7:1:1@0")}, 2, QStringLiteral("broadcast address")},
        {{QStringLiteral("-a"), QStringLiteral("0"), QStringLiteral("--read-once"), QStringLiteral("7:1:1")},
         2,
         QStringLiteral("reads station 0")},
        {{QStringLiteral("-v"), QStringLiteral("7:8190:5")}, 2, QStringLiteral("holds 8192 words, addresses 1 to 8192")},
        {{QStringLiteral("-v"), QStringLiteral("0:2049:1")}, 2, QStringLiteral("holds 2048 bits")},
        {{QStringLiteral("-v"), QStringLiteral("6:512:1:i32")}, 2, QStringLiteral("holds 512 words")},
        {{QStringLiteral("--write"), QStringLiteral("9:2048=1,2")}, 2, QStringLiteral("holds 2048 words")},
        {{QStringLiteral("--write"), QStringLiteral("5:1=1")}, 2, QStringLiteral("area 5 (input registers) cannot be written")},
        {{QStringLiteral("--write=3:1=1")}, 2, QStringLiteral("cannot be written")},
    };
    for (const auto &row : rows) {
        // --simulate gives each run a line, so the refusal comes from the address or station and
        // not from "no line given".
        const RunResult r = poll(row.arguments + QStringList{QStringLiteral("--simulate")}, 20000);
        EXPECT_EQ(r.exitCode, row.status) << row.message.toStdString();
        EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains(row.message)) << r.err.toStdString();
    }
}

TEST(Poll, OnceSendsEachBlockOnceAndItsCountersAgreeWithTheStatistics)
{
    const RunResult r = poll({QStringLiteral("--simulate"), QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"), QStringLiteral("--json"),
                              QStringLiteral("--trace")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // As many requests as --plan counts blocks for these tags: none is sent twice, and no further
    // scan starts before the poller ends.
    EXPECT_EQ(r.err.count(" tx "), 10) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    EXPECT_EQ(scan.value(QStringLiteral("exchanges")).toInt(), 10);
    EXPECT_TRUE(scan.value(QStringLiteral("time")).toString().contains(QLatin1Char('T')));
    // The statistics row of station 1 must agree with the counts in the scan, so the pattern asks
    // for a line that begins with 1 and goes on with 10.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\n1 +10 +10 +10 +0 ")).match(QString::fromLatin1(r.err)).hasMatch())
        << r.err.toStdString();
}

TEST(Poll, HelpShowsTheAreasTheStatusesAndTheExitCodes)
{
    const RunResult r = poll({QStringLiteral("--help")});
    ASSERT_EQ(r.exitCode, 0);
    const QString help = QString::fromUtf8(r.out);
    EXPECT_TRUE(help.contains(QRegularExpression(QStringLiteral("  6 +4 \\(holding registers\\) +20000 +512 words  yes"))))
        << r.out.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("illegal")) || help.contains(QStringLiteral("exception N")));
    EXPECT_TRUE(help.contains(QStringLiteral("6 a write did not reach the PLC")));
    // The plan shows the Modbus address beside the area's.
    const RunResult plan = poll({QStringLiteral("-v"), QStringLiteral("6:1:2"), QStringLiteral("--plan")});
    // Word 1 of area 6 is offset 0 within the area and has the Modbus address 20000, written
    // one-based as hr:20001.
    EXPECT_TRUE(plan.out.contains("    6      0       2  hr:20001")) << plan.out.toStdString();
}

// The help, the demo's table, its counters and the statistics fit a
// terminal of 80 columns.
TEST(Poll, WhatItPrintsFits80Columns)
{
    const RunResult help = poll({QStringLiteral("--help")});
    // Two stations double the rows and put the station into the output, which makes this a harder
    // case for the width than a single one.
    const RunResult demo = poll({QStringLiteral("--simulate"), QStringLiteral("--sim-memory"),
                                 QStringLiteral(QX768_SOURCE_DIR "/examples/plant.mem"), QStringLiteral("--tags"),
                                 tagsFile(), QStringLiteral("-a"), QStringLiteral("1,2"), QStringLiteral("--once")});
    ASSERT_EQ(demo.exitCode, 0) << demo.err.toStdString();
    for (const RunResult *r : {&help, &demo})
        for (const QString &line : QString::fromUtf8(r->out).split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), 80) << line.toStdString();
}

// -q leaves values only: not even the note that a pseudo-terminal has no
// parity bit.
TEST(Poll, QuietLeavesOutTheNotes)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    const struct {
        const char *quiet;
        bool note;
    } cases[] = {{"", true}, {"-q", false}, {"--quiet", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quiet);
        // No parity is given, so the poller asks for even parity, which the pseudo-terminal cannot
        // take. That is what brings up the note.
        QStringList args{QStringLiteral("--device"), sim.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                         QStringLiteral("--once"), QStringLiteral("--json")};
        // The empty string stands for no option at all. Passed on, it would be an argument of its
        // own.
        if (*c.quiet != 0)
            args << QLatin1String(c.quiet);
        const RunResult r = poll(args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.contains("cannot take parity even (a pseudo-terminal has no parity bit)"), c.note)
            << r.err.toStdString();
    }
}

// Negative zero, written and read back: shown as -0 in the table, JSON and
// CSV, so that typing back what is shown writes the same bits.
TEST(Poll, NegativeZeroIsShownWithItsSign)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("zero.csv"));
    const QStringList args{QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("hr:1:1:f32"),
                           QStringLiteral("--write"), QStringLiteral("hr:1=-0"), QStringLiteral("--once")};
    // One run gives both the JSON and the CSV. The outputs are compared as text, because as
    // numbers 0 and -0 are equal and a lost sign would go unnoticed.
    const RunResult json = poll(args + QStringList{QStringLiteral("--json"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_TRUE(json.out.contains("\"values\":[-0]")) << json.out.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(",-0,good\n"));
    // The table is what the poller prints without --json, so it takes a second run.
    const RunResult table = poll(args);
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(table.out).contains(QRegularExpression(QStringLiteral("hr:1 .* good +-0\\n"))))
        << table.out.toStdString();
}

namespace {

// The one child of a process (its simulator), waiting for it to appear.
int childOf(qint64 pid)
{
    // Up to 200 tries 10 ms apart, so about two seconds. The child may not exist yet when the
    // parent has only just started.
    for (int i = 0; i < 200; ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly)) {
            // The file lists the children's PIDs separated by spaces. A single one converts to a
            // number, while an empty list or several PIDs give 0 and the wait goes on.
            const int child = children.readAll().trimmed().toInt();
            if (child > 0)
                return child;
        }
        QThread::msleep(10);
    }
    return 0;
}

bool endsSoon(int pid)
{
    // Waits about three seconds, 300 tries of 10 ms, for the process to go.
    for (int i = 0; i < 300; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // No stat file means that the process is gone. State Z, right after the name in
        // parentheses, is one that has ended but was not yet collected by its parent, and it
        // counts as ended too.
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "))
            return true;
        QThread::msleep(10);
    }
    return false;
}

const QStringList kSimulated{QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("7:1:1"),
                             QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("20")};

} // namespace

// A port that another program holds is said to be in use, naming that
// program's PID (from its lock on the device).
TEST(Poll, APortInUseNamesThePidThatHoldsIt)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    PollProcess first({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                       QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("100")});
    ASSERT_TRUE(first.started);
    // A scan received proves that the first poller has opened and locked the device. Started
    // earlier, the second could win the port.
    ASSERT_FALSE(first.nextScan().isEmpty());
    const RunResult second = poll({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                                   QStringLiteral("--once")});
    EXPECT_EQ(second.exitCode, 4);
    EXPECT_TRUE(second.err.contains(QStringLiteral("cannot open %1: in use by another program (PID %2, qx768-poll)")
                                        .arg(sim.endpoint)
                                        .arg(first.process.processId())
                                        .toUtf8()))
        << second.err.toStdString();
}

// One dead station does not slow the others: after two give-ups in a row
// it is demoted, its frames answered at once without waiting, so the scan
// of the live stations stays near the scan without it (measured by the
// tool's own scan times, medians of many scans).
TEST(PollPeer, ADeadStationIsDemotedAndDoesNotSlowTheOthers)
{
    // The simulator answers for stations 1 and 2 only, so station 9 on the same line is silent,
    // like a device that is switched off.
    SimProcess sim({QStringLiteral("--stations"), QStringLiteral("1,2")});
    ASSERT_TRUE(sim.started());
    // Runs the poller for the given stations and returns the median of its scan times, or -1
    // without any. The scans are also collected if the caller passes a list.
    auto medianScanMs = [&](const char *stations, QList<QJsonObject> *scans) {
        PollProcess p(QStringList{QStringLiteral("--device"), sim.endpoint} +
                      QStringList{QStringLiteral("-b"), QStringLiteral("9600"), QStringLiteral("-a"), QLatin1String(stations),
                                  QStringLiteral("-v"), QStringLiteral("hr:1:1"), QStringLiteral("-v"),
                                  QStringLiteral("hr:201:1"), QStringLiteral("--timeout"), QStringLiteral("200"),
                                  QStringLiteral("-l"), QStringLiteral("20"), QStringLiteral("--json"),
                                  QStringLiteral("-q")});
        EXPECT_TRUE(p.started);
        QList<qint64> ms;
        for (int i = 0; i < 30; ++i) {
            const QJsonObject scan = p.nextScan(20000);
            if (scan.isEmpty())
                break;
            if (scans != nullptr)
                scans->append(scan);
            // The first five scans include the timeouts that lead to the demotion. Leaving them
            // out keeps 25 of 30.
            if (i >= 5) // once the dead station has been demoted
                ms << static_cast<qint64>(scan.value(QStringLiteral("scan_ms")).toDouble());
        }
        std::sort(ms.begin(), ms.end());
        // With 25 times this is the thirteenth in order. A median is not moved by the odd slow
        // scan, such as one that tries the dead station again.
        return ms.isEmpty() ? -1.0 : static_cast<double>(ms.at(ms.size() / 2));
    };
    QList<QJsonObject> scans;
    const double without = medianScanMs("1,2", nullptr);
    const double with = medianScanMs("1,2,9", &scans);
    ASSERT_GT(without, 0);
    ASSERT_GT(with, 0);
    // Waiting for station 9 in each scan would add its 200 ms timeout every time. The factor
    // leaves room for the uneven timing of a busy machine.
    EXPECT_LE(with, 1.5 * without) << "median scan " << with << " ms with station 9 off, " << without << " without it";
    // Station 9's values say so; the live ones stay good.
    ASSERT_GT(scans.size(), 5);
    // The early scans show station 9 timing out and not yet demoted, so one demoted value in the
    // whole run is enough.
    bool demotedSeen = false;
    for (const QJsonObject &scan : scans) {
        for (const QJsonValue &item : scan.value(QStringLiteral("values")).toArray()) {
            const QJsonObject v = item.toObject();
            if (v.value(QStringLiteral("station")).toInt() != 9) {
                EXPECT_EQ(v.value(QStringLiteral("status")).toString(), QStringLiteral("good"));
            } else if (v.value(QStringLiteral("status")).toString() == QLatin1String("demoted")) {
                demotedSeen = true;
                EXPECT_TRUE(v.value(QStringLiteral("detail")).toString().startsWith(QLatin1String("demoted until ")));
            }
        }
    }
    EXPECT_TRUE(demotedSeen);
}

// The host's own exact reads of a dead station are demoted as the driver's
// frames are: they stop going out until its back-off ends.
TEST(PollPeer, ADeadStationsExactReadsAreDemotedToo)
{
    SimProcess sim({QStringLiteral("--stations"), QStringLiteral("1")});
    ASSERT_TRUE(sim.started());
    // --exact makes the host send its own reads for the variables, a different path from the
    // driver's blocks in the test above. With no retries each attempt at station 9 costs one
    // timeout of 100 ms.
    PollProcess p({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-a"), QStringLiteral("1,9"),
                   QStringLiteral("-v"), QStringLiteral("hr:1:1"), QStringLiteral("--exact"), QStringLiteral("--timeout"),
                   QStringLiteral("100"), QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("-l"),
                   QStringLiteral("0"), QStringLiteral("--json"), QStringLiteral("--trace")});
    ASSERT_TRUE(p.started);
    bool demoted = false;
    for (int i = 0; i < 6; ++i) {
        const QJsonObject scan = p.nextScan(20000);
        ASSERT_FALSE(scan.isEmpty());
        for (const QJsonValue &item : scan.value(QStringLiteral("values")).toArray()) {
            const QJsonObject v = item.toObject();
            if (v.value(QStringLiteral("station")).toInt() == 9)
                demoted = demoted || v.value(QStringLiteral("status")).toString() == QLatin1String("demoted");
            else
                EXPECT_EQ(v.value(QStringLiteral("status")).toString(), QStringLiteral("good"));
        }
    }
    EXPECT_TRUE(demoted);
    // The poller ends first, so that the whole trace is there to be searched.
    p.process.kill();
    p.process.waitForFinished(3000);
    const QByteArray err = p.process.readAllStandardError();
    EXPECT_TRUE(err.contains("qx768-poll: station 9 demoted until ")) << err.toStdString();
    // The trace has an entry even for a request that was held back, which shows that the status
    // does not come from another timeout.
    EXPECT_TRUE(err.contains(": not sent: station 9 demoted")) << err.toStdString();
}

TEST(Poll, TheSimulatorEndsWhenThePollerIsKilled)
{
    PollProcess p(kSimulated);
    ASSERT_TRUE(p.started);
    ASSERT_FALSE(p.nextScan().isEmpty());
    // The PID is taken while the poller lives: after its end the list of its children is gone and
    // the simulator has another parent.
    const int sim = childOf(p.process.processId());
    ASSERT_GT(sim, 0);
    ASSERT_GT(p.process.processId(), 0);
    // SIGKILL cannot be caught, so the poller gets no chance to stop its simulator, which has to
    // end by another way than the poller's own clean-up.
    kill(static_cast<pid_t>(p.process.processId()), SIGKILL);
    EXPECT_TRUE(p.process.waitForFinished(5000));
    EXPECT_TRUE(endsSoon(sim)) << "qx768-sim " << sim << " outlived qx768-poll";
}

TEST(Poll, AClosedOutputEndsThePollerAndItsSimulator)
{
    // As in `qx768-poll ... | head -n 3`.
    QProcess head;
    QProcess poller;
    // Connects the poller's output to the input of head as a shell pipe does. It must be set
    // before either process starts.
    poller.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("3")});
    poller.start(buildPath("qx768-poll"), kSimulated);
    ASSERT_TRUE(poller.waitForStarted(5000));
    // Has to happen while the poller runs, since it ends soon after head has its three lines.
    const int sim = childOf(poller.processId());
    ASSERT_GT(sim, 0);
    ASSERT_TRUE(poller.waitForFinished(10000));
    // Once head has left, the next write to the pipe raises SIGPIPE. An end by a signal is what
    // QProcess reports as CrashExit.
    EXPECT_EQ(poller.exitStatus(), QProcess::CrashExit); // SIGPIPE
    EXPECT_TRUE(endsSoon(sim)) << "qx768-sim " << sim << " outlived qx768-poll";
    head.waitForFinished(3000);
}

TEST(PollPeer, WritesPurgedAfterAGiveUpAreReported)
{
    // Register 0 is never acknowledged; the other writes are echoed, reads answered.
    ScriptedPeer peer([](const QByteArray &q, int, int) {
        ScriptedPeer::Answer a;
        // Function 6 writes one register, and its normal reply repeats the request, so returning q
        // acknowledges the write. The empty answer for register 0 lets it time out.
        if (q.at(1) == 6)
            a.bytes = registerAddress(q) == 0 ? QByteArray() : q;
        else
            a.bytes = holdingRegistersReply(q);
        return a;
    });
    QStringList args{QStringLiteral("--tcp"), peer.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:6"),
                     QStringLiteral("--once"), QStringLiteral("--retries"), QStringLiteral("0"),
                     QStringLiteral("--timeout"), QStringLiteral("100")};
    // Writes 10 to 60 to words 1 to 6. Word 1 is register 0, the one without an answer, so the
    // other five are still waiting when it is given up.
    for (int i = 1; i <= 6; ++i)
        args << QStringLiteral("--write") << QStringLiteral("7:%1=%2").arg(i).arg(10 * i);
    const RunResult r = poll(args);
    // The reads succeed here, so the exit code comes from the writes that did not arrive.
    EXPECT_EQ(r.exitCode, 6) << r.err.toStdString();
    EXPECT_EQ(r.err.count("did not reach the PLC: given up: timeout"), 1) << r.err.toStdString();
    // With one station the driver drops every write it still holds.
    EXPECT_EQ(r.err.count("did not reach the PLC: purged by the driver after station 1 gave up"), 5)
        << r.err.toStdString();
    // Each named by its address and the value typed.
    EXPECT_TRUE(r.err.contains("write 7:6=60 (word 6 of area 7, station 1)")) << r.err.toStdString();
}

TEST(Poll, ASerialDeviceThatGoesAwayIsSaidAndItsValuesGoStale)
{
    // Held by pointer so that the simulator can be ended in the middle of the test.
    auto sim = std::make_unique<SimProcess>(QStringList{});
    ASSERT_TRUE(sim->started());
    // The device by a name of the test's own: once the simulator is gone its
    // pty number may go to another test's simulator at once, but this name
    // is gone for good, as a USB adapter's is when it is pulled.
    QTemporaryDir dir;
    const QString device = dir.path() + QStringLiteral("/ttyQX768");
    ASSERT_TRUE(QFile::link(sim->endpoint, device));
    PollProcess p({QStringLiteral("--device"), device, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                   QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("20"), QStringLiteral("--timeout"),
                   QStringLiteral("200")});
    ASSERT_TRUE(p.started);
    EXPECT_EQ(statusAt(p.nextScan(), 0), QStringLiteral("good"));
    // The name goes before the simulator does. In the other order the poller could reopen the old
    // name while it still pointed at a pty number that another simulator may have taken.
    QFile::remove(device);
    sim.reset();
    QJsonObject scan;
    // The first pass sees an empty scan, whose status is an empty string, and so reads one. Good
    // scans from before the removal are passed over.
    for (int i = 0; i < 100 && statusAt(scan, 0) != QStringLiteral("line_down"); ++i)
        scan = p.nextScan();
    EXPECT_EQ(statusAt(scan, 0), QStringLiteral("line_down"));
    EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("values")).toArray(), (QJsonArray{1000})); // stale, and said so
    EXPECT_TRUE(valueAt(scan, 0).contains(QStringLiteral("stale_since")));
    // Each failed try to reopen it shows the values again, still stale.
    EXPECT_EQ(statusAt(p.nextScan(), 0), QStringLiteral("line_down"));
    // The poller is between two tries to reopen the device here, and the interrupt must cut that
    // wait short.
    ASSERT_TRUE(p.interrupt(5000)) << "Ctrl-C did not end it while it waits for the device";
    const QByteArray err = p.process.readAllStandardError();
    EXPECT_TRUE(err.contains("the device went away")) << err.toStdString();
    EXPECT_TRUE(err.contains("next try in")) << err.toStdString();
}
