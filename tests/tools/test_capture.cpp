// Captures made by qx768-sim, read back by tshark and compared with what the
// simulator's log says happened; replays of them answering qx768-poll as the
// simulator did.
#include "tool_process.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Wireshark's table of user link types: DLT 147 (User 0) is Modbus RTU.
const char *const kRtuSetting = R"x(uat:user_dlts:"User 0 (DLT=147)","mbrtu","0","","0","")x";

// The order given here becomes the order of tshark's columns, and the checks below read a row by
// index, so a list whose result goes to expectCaptureMatchesLog or expectPollCapture must keep the
// order that helper reads.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}

// One row per packet, the fields split at tabs.
struct Tshark {
    // Stays -1 when tshark was not run at all, so a check for 0 fails then and shows `error`.
    int exitCode = -1;
    // Either why tshark could not be run or whatever it wrote to stderr. Text here does not by
    // itself mean failure: the exit code tells.
    QString error;
    QList<QStringList> rows;
};

// Has tshark print one line per packet that passes the display filter `filter`, with the wanted
// fields separated by tabs, and splits that into rows. A failed run may leave `rows` empty, so a
// test that expects no rows has to look at the exit code as well.
Tshark tshark(const QString &file, const QStringList &fields, const QString &filter = QString())
{
    Tshark t;
    const QString program = QStringLiteral(QX768_TSHARK);
    if (program.isEmpty()) {
        t.error = QStringLiteral("tshark was not found when the build was configured: run scripts/bootstrap");
        return t;
    }
    // The DLT table entry is handed over with -o for this run alone, so decoding RTU does not
    // depend on the preferences of whoever runs the tests. -n turns name resolution off, which
    // keeps addresses and ports numeric.
    QStringList a{QStringLiteral("-n"), QStringLiteral("-r"), file, QStringLiteral("-o"), QString::fromUtf8(kRtuSetting),
                  QStringLiteral("-T"), QStringLiteral("fields")};
    for (const QString &f : fields)
        a << QStringLiteral("-e") << f;
    if (!filter.isEmpty())
        a << QStringLiteral("-Y") << filter;
    const RunResult r = runProgram(program, a);
    t.exitCode = r.exitCode;
    t.error = QString::fromUtf8(r.err);
    // With several fields a packet keeps its tabs even where values are missing, so six fields
    // give six columns, some empty. With a single field, a packet that lacks it prints an empty
    // line and is skipped here: asking for frame.comment alone gives just the commented packets.
    for (const QByteArray &line : r.out.split('\n'))
        if (!line.isEmpty())
            t.rows << QString::fromUtf8(line).split(QLatin1Char('\t'));
    return t;
}

// A line of the simulator's --verbose log: "12:07:34.212 rx 01 03 00 64 00 02 85 D4  # note".
struct Logged {
    int msOfDay;
    // True for "rx": the log is written from the simulator's side, so what it receives is the
    // host's request.
    bool request;
    // The frame as logged, framing included: an RTU frame ends with its CRC, a Modbus TCP one
    // starts with the MBAP header. Hence the `unitAt` the checks take.
    QByteArray bytes;
    QString note;
};

// Picks the traffic lines out of the simulator's stderr, in order. A line of any other shape is
// passed over, so other messages do not disturb the count that is compared with the capture's
// packets.
QList<Logged> trafficLog(const QByteArray &err)
{
    // The hex class contains the space too. Its lazy match stops at the first place where a note
    // or the line's end follows, which keeps the two spaces before "#" out of the bytes.
    static const QRegularExpression line(
        QString::fromUtf8(R"(^(\d\d):(\d\d):(\d\d)\.(\d\d\d) (rx|tx) ([0-9A-F ]*?)(?:  # (.*))?$)"));
    QList<Logged> out;
    for (const QByteArray &l : err.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        if (!m.hasMatch())
            continue;
        Logged g;
        // For 12:07:34.212 this is ((12 * 60 + 7) * 60 + 34) * 1000 + 212 = 43654212.
        g.msOfDay = ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000 +
                    m.captured(4).toInt();
        g.request = m.captured(5) == QLatin1String("rx");
        // fromHex skips the spaces between the pairs, so "01 03" gives two bytes.
        g.bytes = QByteArray::fromHex(m.captured(6).toLatin1());
        g.note = m.captured(7);
        // A line without bytes is not a frame. Kept, it would shift the later entries against the
        // capture's rows, and reading its station would run past its end.
        if (!g.bytes.isEmpty())
            out << g;
    }
    return out;
}

// Turns tshark's epoch seconds into the form of Logged::msOfDay. The result is in the local time
// zone, so it compares only with log times written in that zone. llround is there because the
// product may land just below a whole millisecond, which a plain cast would cut to the one before.
int msOfDay(const QString &epoch)
{
    const auto ms = static_cast<qint64>(std::llround(epoch.toDouble() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms).time().msecsSinceStartOfDay();
}

// Milliseconds apart within a day, either way round midnight.
bool withinASecond(int apart) { return apart <= 1000 || apart >= 86400000 - 1000; }

// Where char is signed, a byte such as 0x85 would come out as -123 and spoil both comparisons and
// shifts; the cast keeps it 133. `i` must lie within the array.
quint8 at(const QByteArray &b, int i) { return static_cast<quint8>(b.at(i)); }

// The registers of a read reply (function 3 or 4), as tshark lists them.
QString registersOf(const QByteArray &pdu)
{
    QStringList values;
    // The PDU is function, byte count, then the registers, high byte first. The byte count ends
    // the loop before an RTU frame's CRC, and the size check covers a reply cut short. 03 04 04 D2
    // 00 07 with two CRC bytes behind it gives "1234,7": i runs over 2 and 4 and stops at 6.
    for (int i = 2; i + 1 < pdu.size() && i < 2 + at(pdu, 1); i += 2)
        values << QString::number(at(pdu, i) << 8 | at(pdu, i + 1));
    return values.join(QLatin1Char(','));
}

// The capture holds, in order, exactly the frames of the simulator's log:
// station, function, direction, registers, a comment on each request it
// did not answer; timestamps in order and the log's own times (to a second,
// which a loaded machine may take between the two).
// `unitAt` is where the station sits in the logged bytes (0 RTU, 6 MBAP).
void expectCaptureMatchesLog(const Tshark &t, const QList<Logged> &log, int unitAt)
{
    // An ASSERT in a helper leaves the helper, not the test that called it. The two here come
    // before the loop because it indexes rows and log entries side by side.
    ASSERT_EQ(t.exitCode, 0) << t.error.toStdString();
    ASSERT_EQ(t.rows.size(), log.size()) << t.error.toStdString();
    double previous = 0;
    for (int i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList &row = t.rows[i];
        const Logged &g = log[i];
        // Columns: 0 time, 1 station, 2 function, 3 direction, 4 registers, 5 comment. Both
        // callers ask tshark for them in this order.
        ASSERT_GE(row.size(), 6);
        // Kept with its exception bit. An exception reply 0x83 is compared as 3 with tshark's
        // function code, yet is neither 3 nor 4 below, so no registers are looked for in it.
        const int function = at(g.bytes, unitAt + 1);
        EXPECT_EQ(row[1].toInt(), at(g.bytes, unitAt));
        EXPECT_EQ(row[2].toInt(), function & 0x7F);
        EXPECT_EQ(row[3], g.request ? QStringLiteral("1") : QStringLiteral("0")); // received / sent
        if (!g.request && (function == 3 || function == 4)) {
            EXPECT_EQ(row[4], registersOf(g.bytes.mid(unitAt + 1)));
        }
        // An equality in both directions: a frame logged without a note must have no comment in
        // the capture either.
        EXPECT_EQ(row[5], g.note.isEmpty() ? QString() : QStringLiteral("not answered: ") + g.note);
        // Equal times are accepted, since two frames may carry the same timestamp.
        EXPECT_GE(row[0].toDouble(), previous);
        previous = row[0].toDouble();
        // Both times are within a day, so a frame at 23:59:59.900 logged at 00:00:00.100 is
        // 86399800 apart. withinASecond takes that as close, because it is not below 86399000.
        const int apart = std::abs(msOfDay(row[0]) - g.msOfDay);
        EXPECT_TRUE(withinASecond(apart)) << row[0].toStdString() << " vs " << g.msOfDay;
    }
}

RunResult poll(const QStringList &arguments) { return runProgram(buildPath("qx768-poll"), arguments); }

QString tagsFile() { return QStringLiteral(QX768_SOURCE_DIR "/examples/tags.txt"); }

// What one --once --json run showed: each value's name, status, values and
// detail, and the counters.
QJsonObject outcome(const RunResult &r)
{
    // The first line of the output is the scan. If it is no JSON object, everything read from it
    // is empty, and at(0) on the empty array gives an undefined value rather than a crash, so a
    // status check fails with an empty string.
    const QJsonObject scan = QJsonDocument::fromJson(r.out.left(r.out.indexOf('\n'))).object();
    QJsonArray values;
    for (const QJsonValue &v : scan.value(QStringLiteral("values")).toArray()) {
        // Just the keys named here, and the counters, take part in a comparison of two runs.
        // Inserting an undefined value adds no key, so a field present in one run and missing in
        // the other still shows as a difference.
        QJsonObject kept;
        for (const char *key : {"name", "station", "status", "values", "detail", "exception"})
            kept.insert(QLatin1String(key), v.toObject().value(QLatin1String(key)));
        values.append(kept);
    }
    return QJsonObject{{QStringLiteral("values"), values}, {QStringLiteral("counters"), scan.value(QStringLiteral("counters"))}};
}

// Compact JSON with the object keys in sorted order, so equal outcomes give equal text and a
// failed comparison prints both sides readably.
std::string shown(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// The process is ended before its stderr is read, so that the log is complete and the capture is
// no longer being written when tshark opens it. Tests therefore call this before tshark(). If the
// simulator does not end within 5 s, the log holds what has arrived so far.
QByteArray stopAndTakeLog(SimProcess &sim)
{
    sim.process.terminate();
    sim.process.waitForFinished(5000);
    return sim.process.readAllStandardError();
}

} // namespace

TEST(SimCapture, RtuCaptureReadByTsharkMatchesTheLog)
{
    // Declared before the simulator and so destroyed after it: the folder is not removed under a
    // process that may still write into it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("line.pcapng"));
    SimProcess sim({QStringLiteral("--capture"), file, QStringLiteral("--verbose")});
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(poll({sim.endpoint, QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once")}).exitCode, 0);
    // Writes a register, then reads it back with its neighbours, so the capture holds a write
    // exchange besides the reads of the tags file.
    ASSERT_EQ(poll({sim.endpoint, QStringLiteral("--write"), QStringLiteral("7:101=1234"), QStringLiteral("-v"),
                    QStringLiteral("7:101:3"), QStringLiteral("--once")})
                  .exitCode,
              0);
    {
        // A request with a wrong CRC and one for another station: neither answered.
        RawLine raw(sim.endpoint);
        ASSERT_TRUE(raw.isOpen());
        EXPECT_TRUE(raw.ask(QByteArray::fromHex("010300640002FFFF"), 100, 300).isEmpty());
        EXPECT_TRUE(raw.ask(withCrc(QByteArray::fromHex("090300640002")), 100, 300).isEmpty());
    }
    const QList<Logged> log = trafficLog(stopAndTakeLog(sim));
    // Without a lower bound, an empty log and an empty capture would agree and the comparison
    // would prove nothing.
    ASSERT_GE(log.size(), 20);
    // Makes sure the refused request reached the log with its note; expectCaptureMatchesLog then
    // requires "not answered: bad CRC" as that packet's comment.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const Logged &g) { return g.note == QLatin1String("bad CRC"); }));
    const Tshark t = tshark(file, args({"frame.time_epoch", "mbrtu.unit_id", "modbus.func_code", "frame.p2p_dir",
                                        "modbus.regval_uint16", "frame.comment"}));
    expectCaptureMatchesLog(t, log, 0);
}

TEST(SimCapture, ModbusTcpCaptureDecodesWithNoSettingAndMatchesTheLog)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gateway.pcapng"));
    SimProcess sim({QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0"), QStringLiteral("--capture"), file,
                    QStringLiteral("--verbose"), QStringLiteral("--stations"), QStringLiteral("1,2")});
    ASSERT_TRUE(sim.started());
    // This run and the next are separate processes with a connection each, which is why two
    // streams are expected further down. The second one asks station 2.
    ASSERT_EQ(poll({QStringLiteral("--modbus-tcp"), sim.endpoint, QStringLiteral("--tags"), tagsFile(),
                    QStringLiteral("--once")})
                  .exitCode,
              0);
    ASSERT_EQ(poll({QStringLiteral("--modbus-tcp"), sim.endpoint, QStringLiteral("-a"), QStringLiteral("2"),
                    QStringLiteral("-v"), QStringLiteral("7:101:3"), QStringLiteral("--once")})
                  .exitCode,
              0);
    const QList<Logged> log = trafficLog(stopAndTakeLog(sim));
    ASSERT_GE(log.size(), 20);
    // The mbtcp filter leaves out the handshakes and bare acknowledgements, which have no line in
    // the simulator's log and would upset the row count.
    const Tshark t = tshark(file, args({"frame.time_epoch", "mbtcp.unit_id", "modbus.func_code", "frame.p2p_dir",
                                        "modbus.regval_uint16", "frame.comment"}),
                            QStringLiteral("mbtcp"));
    // The MBAP header puts transaction id, protocol id and length, two bytes each, before the unit
    // id, so the station is at index 6.
    expectCaptureMatchesLog(t, log, 6);
    // Two connections, each a whole TCP stream that Wireshark follows
    // without a complaint.
    const Tshark streams = tshark(file, args({"tcp.stream"}), QStringLiteral("tcp.flags.syn == 1 && tcp.flags.ack == 0"));
    EXPECT_EQ(streams.rows.size(), 2);
    const Tshark complaints = tshark(file, args({"frame.number"}), QStringLiteral("_ws.malformed || _ws.expert.severity >= warning || tcp.analysis.flags"));
    // A tshark that failed would also return no rows, so the exit code has to be checked before
    // the empty list means anything.
    EXPECT_EQ(complaints.exitCode, 0);
    EXPECT_TRUE(complaints.rows.isEmpty()) << complaints.rows.size() << " packets with a complaint";
}

// The same run against the simulator and against its capture replayed,
// the capture made by either end, of either kind of line.
TEST(SimReplay, ReplayGivesTheSameValuesAndVerdicts)
{
    struct Kind {
        const char *name;
        QStringList simLine;
        QStringList pollLine; // the endpoint follows
    };
    const Kind kinds[] = {
        {"rtu", {}, {}},
        {"modbus_tcp", {QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0")}, {QStringLiteral("--modbus-tcp")}},
    };
    for (const Kind &k : kinds) {
        // `byPoll` chooses which end writes the file. With the two kinds of line that makes four
        // captures, and each is replayed by a fresh simulator.
        for (const bool byPoll : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (byPoll ? " captured by qx768-poll" : " captured by qx768-sim"));
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("plant.pcapng"));
            // The same options serve the original run and the replay, so a difference in the
            // outcome comes from the replay and not from how the poller was asked.
            const QStringList run = {QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"),
                                     QStringLiteral("--json"), QStringLiteral("-o"), QStringLiteral("5s")};
            const QStringList captureTo = {QStringLiteral("--capture"), file};
            // Lives outside the block below, whose end does away with the recording simulator
            // before the replaying one reads the file.
            QJsonObject original;
            {
                SimProcess sim(k.simLine + (byPoll ? QStringList() : captureTo));
                ASSERT_TRUE(sim.started());
                const RunResult r = poll(k.pollLine + QStringList{sim.endpoint} + run + (byPoll ? captureTo : QStringList()));
                ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
                original = outcome(r);
            }
            // Two runs that both showed nothing would compare equal; the fixed count rules that
            // out before the replay is tried.
            ASSERT_EQ(original.value(QStringLiteral("values")).toArray().size(), 13) << shown(original);
            SimProcess replay(k.simLine + QStringList{QStringLiteral("--replay"), file});
            ASSERT_TRUE(replay.started());
            const RunResult r = poll(k.pollLine + QStringList{replay.endpoint} + run);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(shown(outcome(r)), shown(original));
        }
    }
}

// A pcap has no directions: after a request that got no reply, the next
// request of the same station and function is not taken as its reply, so
// the replay in order shows what the run showed, values and counters
// (seeds whose drops fell so).
TEST(SimReplay, APcapWithDroppedRepliesReplaysAsTheRunWent)
{
    for (const char *seed : {"1", "4"}) {
        SCOPED_TRACE(seed);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("dropped.pcap"));
        // The short timeout keeps the dropped replies from making the test slow, and the single
        // retry leaves room for a value to fail for good. The exit codes are therefore not
        // checked: a failed value is a result the replay has to repeat.
        const QStringList run = {QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"), QStringLiteral("--json"),
                                 QStringLiteral("-o"), QStringLiteral("0.2"), QStringLiteral("--retries"), QStringLiteral("1")};
        QJsonObject original;
        {
            // The seed fixes which replies are dropped, so the run being recorded follows the same
            // course whenever the test is run.
            SimProcess sim({QStringLiteral("--capture"), file, QStringLiteral("--drop"), QStringLiteral("0.3"),
                            QStringLiteral("--seed"), QString::fromLatin1(seed)});
            ASSERT_TRUE(sim.started());
            original = outcome(poll(QStringList{sim.endpoint} + run));
        }
        SimProcess replay({QStringLiteral("--replay"), file, QStringLiteral("--replay-order")});
        ASSERT_TRUE(replay.started());
        EXPECT_EQ(shown(outcome(poll(QStringList{replay.endpoint} + run))), shown(original));
    }
}

TEST(SimReplay, AWrongCrcReplyReplaysAsTheSameCrcError)
{
    // One retry means two attempts per value, which is the number of replies looked for in the
    // capture below.
    const QStringList run = {QStringLiteral("-v"), QStringLiteral("7:101:2"), QStringLiteral("--retries"),
                             QStringLiteral("1"), QStringLiteral("-o"), QStringLiteral("5s"),
                             QStringLiteral("--once"), QStringLiteral("--json")};
    for (const bool byPoll : {false, true}) {
        SCOPED_TRACE(byPoll ? "captured by qx768-poll" : "captured by qx768-sim");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("noisy.pcapng"));
        const QStringList captureTo = {QStringLiteral("--capture"), file};
        QJsonObject original;
        {
            SimProcess sim(QStringList{QStringLiteral("--corrupt"), QStringLiteral("1")} +
                           (byPoll ? QStringList() : captureTo));
            ASSERT_TRUE(sim.started());
            original = outcome(poll(QStringList{sim.endpoint} + run + (byPoll ? captureTo : QStringList())));
        }
        const QJsonObject value = original.value(QStringLiteral("values")).toArray().at(0).toObject();
        ASSERT_EQ(value.value(QStringLiteral("status")).toString(), QStringLiteral("crc_error")) << shown(original);
        // The replies' comments: the simulator's fault, or the host's verdict.
        const Tshark t = tshark(file, args({"frame.comment"}),
                                QStringLiteral("frame.p2p_dir == %1").arg(byPoll ? 1 : 0));
        // One reply for the first attempt and one for the retry. As frame.comment is the single
        // field asked for, a reply without a comment would be missing from the count.
        ASSERT_EQ(t.rows.size(), 2);
        EXPECT_EQ(t.rows[0].value(0), byPoll ? QStringLiteral("CRC error; sent again") : QStringLiteral("fault: corrupt"));
        // The last verdict is the host's alone: the simulator marks its own fault and does not say
        // here whether the host gave up.
        if (byPoll) {
            EXPECT_EQ(t.rows[1].value(0), QStringLiteral("CRC error; given up (code 11)"));
        }
        // The empty string stands for a replay without the option. It is not added to the command
        // line, where it would arrive as an argument of its own.
        for (const char *order : {"", "--replay-order"}) {
            SCOPED_TRACE(order);
            QStringList line{QStringLiteral("--replay"), file};
            if (*order)
                line << QString::fromUtf8(order);
            SimProcess replay(line);
            ASSERT_TRUE(replay.started());
            EXPECT_EQ(shown(outcome(poll(QStringList{replay.endpoint} + run))), shown(original));
        }
    }
}

// A reply that came after the host's timeout comes as late again with
// --replay-timing, and at once without it.
TEST(SimReplay, ReplayTimingKeepsALateReplyLate)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("slow.pcapng"));
    // No retries and a timeout of 1 s against the 2500 ms delay below: the host gives up about 1.5
    // s before the reply goes out, and asks no second time.
    const QStringList run = {QStringLiteral("-v"), QStringLiteral("7:101:2"), QStringLiteral("--retries"),
                             QStringLiteral("0"), QStringLiteral("-o"), QStringLiteral("1s"),
                             QStringLiteral("--once"), QStringLiteral("--json")};
    auto statusOf = [](const RunResult &r) {
        return outcome(r).value(QStringLiteral("values")).toArray().at(0).toObject().value(QStringLiteral("status")).toString();
    };
    {
        SimProcess sim({QStringLiteral("--capture"), file, QStringLiteral("--delay"), QStringLiteral("2500")});
        ASSERT_TRUE(sim.started());
        const RunResult r = poll(QStringList{sim.endpoint} + run);
        ASSERT_EQ(statusOf(r), QStringLiteral("timeout")) << r.exitCode << ": " << r.err.toStdString();
        // The answer goes out after the delay: wait for it to be captured.
        const qint64 withRequest = QFileInfo(file).size();
        QElapsedTimer clock;
        clock.start();
        while (QFileInfo(file).size() == withRequest && clock.elapsed() < 20000)
            QThread::msleep(50);
    }
    struct Case {
        bool timing;
        const char *status;
    };
    // The same file gives both results: with its recorded delay the reply misses the 1 s timeout
    // again, without it the value is good.
    for (const Case &c : {Case{true, "timeout"}, Case{false, "good"}}) {
        SCOPED_TRACE(c.timing ? "--replay-timing" : "at once");
        QStringList line{QStringLiteral("--replay"), file};
        if (c.timing)
            line << QStringLiteral("--replay-timing");
        SimProcess replay(line);
        ASSERT_TRUE(replay.started());
        const RunResult r = poll(QStringList{replay.endpoint} + run);
        EXPECT_EQ(statusOf(r), QLatin1String(c.status)) << r.exitCode << ": " << r.err.toStdString();
    }
}

TEST(SimReplay, RequestsNeverCapturedGetExceptionFourOrSilence)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("short.pcap"));
    {
        SimProcess sim({QStringLiteral("--capture"), file});
        ASSERT_TRUE(sim.started());
        // This one read is all the capture holds; the register 7:201 asked for later is not in it.
        ASSERT_EQ(poll({sim.endpoint, QStringLiteral("-v"), QStringLiteral("7:101:2"), QStringLiteral("--once")}).exitCode, 0);
    }
    const QStringList unseen = {QStringLiteral("-v"), QStringLiteral("7:101:2"), QStringLiteral("-v"),
                                QStringLiteral("7:201:1"), QStringLiteral("--retries"), QStringLiteral("0"),
                                QStringLiteral("-o"), QStringLiteral("1s"), QStringLiteral("--once"),
                                QStringLiteral("--json")};
    struct Case {
        const char *option;
        const char *status;
    };
    for (const Case &c : {Case{"exception", "exception"}, Case{"silence", "timeout"}}) {
        SCOPED_TRACE(c.option);
        SimProcess replay({QStringLiteral("--replay"), file, QStringLiteral("--replay-unknown"), QString::fromUtf8(c.option)});
        ASSERT_TRUE(replay.started());
        // The exit code is left alone, since the second value is meant to fail in both cases.
        const QJsonArray values = outcome(poll(QStringList{replay.endpoint} + unseen)).value(QStringLiteral("values")).toArray();
        ASSERT_EQ(values.size(), 2);
        EXPECT_EQ(values[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("good"));
        // Checks a register's content as well, so a "good" status with wrong data does not pass.
        EXPECT_EQ(values[0].toObject().value(QStringLiteral("values")).toArray().at(1).toInt(), 1101);
        EXPECT_EQ(values[1].toObject().value(QStringLiteral("status")).toString(), QLatin1String(c.status));
        // The code is checked for the exception case alone; a timeout comes from silence and
        // brings no exception code.
        if (QLatin1String(c.status) == QLatin1String("exception")) {
            EXPECT_EQ(values[1].toObject().value(QStringLiteral("exception")).toInt(), 4);
        }
    }
}

// A capture file that takes no more bytes (a size limit, as a full disk does
// with ENOSPC) while the simulator goes on answering: said once as it
// happens, counted once at the end, exit status 8, and the file keeps its
// whole records, so a replay reads it.
TEST(SimCapture, AFullDiskIsSaidOnceCountedAndLeavesWholeRecords)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("line.pcapng"));
    QProcess sim;
    // Ignoring XFSZ lets a write past the limit fail with an error instead of killing the process,
    // and an ignored signal stays ignored across exec. sh counts `ulimit -f` in blocks of 512
    // bytes, so 8 is 4096 bytes. exec puts the simulator in the shell's place, so terminate() and
    // exitCode() below reach the simulator itself.
    sim.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 8; exec %1 --capture %2")
                                         .arg(buildPath("qx768-sim"), file)});
    ASSERT_TRUE(sim.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    // The first line on stdout names the pseudo-terminal to poll, so nothing can start before it
    // is there. The clock keeps a silent simulator from hanging the test.
    while (!sim.canReadLine() && clock.elapsed() < 10000)
        sim.waitForReadyRead(100);
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_FALSE(pty.isEmpty()) << sim.readAllStandardError().toStdString();
    // About 110 bytes an exchange: 200 exchanges are well past 4 KiB.
    QProcess poller;
    // Started without --once, so it goes on scanning until it is terminated below.
    poller.start(buildPath("qx768-poll"), {pty, QStringLiteral("-v"), QStringLiteral("7:101:2"), QStringLiteral("-l"),
                                           QStringLiteral("0"), QStringLiteral("--json"), QStringLiteral("-q")});
    ASSERT_TRUE(poller.waitForStarted(5000));
    int scans = 0;
    clock.restart();
    while (scans < 200 && clock.elapsed() < 60000) {
        poller.waitForReadyRead(200);
        // With --json a scan is one line, so lines are counted as scans. Several may have come in
        // one read, hence the inner loop.
        while (poller.canReadLine()) {
            poller.readLine();
            ++scans;
        }
    }
    poller.terminate();
    poller.waitForFinished(5000);
    EXPECT_GE(scans, 200);
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    const QByteArray said = sim.readAllStandardError();
    EXPECT_EQ(sim.exitCode(), 8) << said.toStdString();
    const QList<QByteArray> lines = said.trimmed().split('\n');
    // One line for the first failed write and one for the total at the end. A message per lost
    // record would make many more.
    ASSERT_EQ(lines.size(), 2) << said.toStdString();
    // "File too large" is the system's text for EFBIG, the error a write beyond the size limit
    // gives.
    EXPECT_TRUE(lines[0].startsWith("qx768-sim: " + file.toLocal8Bit() + ": File too large;")) << said.toStdString();
    // The path is escaped because its dots would otherwise match any character.
    const QRegularExpression counted(
        QStringLiteral("^qx768-sim: %1: (\\d+) of (\\d+) records of the capture were not written \\(first: File too large\\)$")
            .arg(QRegularExpression::escape(file)));
    const QRegularExpressionMatch m = counted.match(QString::fromLocal8Bit(lines[1]));
    ASSERT_TRUE(m.hasMatch()) << said.toStdString();
    EXPECT_GT(m.captured(1).toLongLong(), 0);
    // The limit from the command line above: 8 blocks of 512 bytes, 4096 in all.
    EXPECT_LE(QFile(file).size(), 8 * 512);
    SimProcess replay({QStringLiteral("--replay"), file});
    EXPECT_TRUE(replay.started()) << replay.process.readAllStandardError().toStdString();
}

TEST(SimCapture, RotationKeepsTheLastTenFilesEachOpeningInTshark)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rot.pcapng"));
    SimProcess sim({QStringLiteral("--capture"), file, QStringLiteral("--capture-max"), QStringLiteral("1kB")});
    ASSERT_TRUE(sim.started());
    // About 110 bytes an exchange: 150 exchanges fill 15 files or more.
    QProcess poller;
    poller.start(buildPath("qx768-poll"), {sim.endpoint, QStringLiteral("-v"), QStringLiteral("7:101:2"),
                                           QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("--json")});
    ASSERT_TRUE(poller.waitForStarted(5000));
    int scans = 0;
    QElapsedTimer clock;
    clock.start();
    // The count has to go well past ten files' worth: at about 110 bytes an exchange, 150 make
    // some 16500 bytes, so files of at most 1000 bytes must have been dropped by the end.
    while (scans < 150 && clock.elapsed() < 60000) {
        poller.waitForReadyRead(200);
        while (poller.canReadLine()) {
            poller.readLine();
            ++scans;
        }
    }
    poller.terminate();
    poller.waitForFinished(5000);
    // The simulator is stopped before the folder is listed, so no rotation can rename files
    // between the listing and the checks; the log it returns is not needed.
    stopAndTakeLog(sim);
    ASSERT_GE(scans, 150);
    const QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // The file being written and nine older ones, rot.1 to rot.9; a rot.10 would be the eleventh.
    EXPECT_EQ(names.size(), 10) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("rot.10.pcapng"))));
    for (int n = 0; n < 10; ++n) {
        const QString name = dir.filePath(n == 0 ? QStringLiteral("rot.pcapng") : QStringLiteral("rot.%1.pcapng").arg(n));
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::exists(name));
        EXPECT_LE(QFile(name).size(), 1000);
        const Tshark t = tshark(name, args({"mbrtu.unit_id", "modbus.func_code"}));
        EXPECT_EQ(t.exitCode, 0) << t.error.toStdString();
        // tshark reads each file alone here, so a rotated file must carry its own headers as well
        // as packets.
        EXPECT_FALSE(t.rows.isEmpty());
        // Requests and replies alike show station 1 and function 3, the one read the poller
        // repeats.
        for (const QStringList &row : t.rows)
            EXPECT_EQ(row.join(QLatin1Char(' ')), QStringLiteral("1 3"));
    }
}

namespace {

// A line of qx768-poll's --trace: "12:07:34.212 rx 01 03 ...  good; sent again".
struct Traced {
    // True for "tx": the trace is written from the host's side, so its sent frames are the ones
    // the simulator logs as "rx".
    bool sent;
    // The host's verdict on the exchange, found on the "rx" lines; empty where the line has no
    // note.
    QString note;
};

QList<Traced> traceOf(const QByteArray &err)
{
    // "(nothing)" stands in an rx line where no bytes came. It has to match, or a timeout's
    // verdict would be lost and the verdicts would no longer pair up with the requests.
    static const QRegularExpression line(QString::fromUtf8(R"(^\d\d:\d\d:\d\d\.\d\d\d (tx|rx) (?:\(nothing\)|[0-9A-F ]+?)(?:  (.*))?$)"));
    QList<Traced> out;
    for (const QByteArray &l : err.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        if (m.hasMatch())
            out << Traced{m.captured(1) == QLatin1String("tx"), m.captured(2)};
    }
    return out;
}

// qx768-poll's capture against the simulator's log and its own trace: the
// requests in order with their stations and functions, each exchange's
// verdict as the trace says it, the registers of each decoded reply as the
// simulator sent them, timestamps in order.
void expectPollCapture(const Tshark &t, const QList<Logged> &simLog, const QList<Traced> &trace, int unitAt)
{
    ASSERT_EQ(t.exitCode, 0) << t.error.toStdString();
    QList<Logged> requests;
    QList<QByteArray> answers; // per request, what the simulator sent (empty: nothing)
    // Pairs the log up: a request opens an empty slot and a following reply fills it, so `answers`
    // and `requests` share their indexes. A dropped reply leaves its slot empty, and a reply ahead
    // of the first request is ignored.
    for (const Logged &g : simLog) {
        if (g.request) {
            requests << g;
            answers << QByteArray();
        } else if (!answers.isEmpty()) {
            answers.last() = g.bytes;
        }
    }
    QStringList verdicts;
    for (const Traced &x : trace)
        if (!x.sent)
            verdicts << x.note;
    // Each exchange must have ended in one verdict, a silent one included, for the comparisons
    // below to line up.
    ASSERT_EQ(verdicts.size(), requests.size());
    // Index of the request the current row belongs to. It is -1 until the first sent packet, so a
    // decoded reply that came before it is caught below.
    int k = -1;
    QStringList commented;
    double previous = 0;
    for (const QStringList &row : t.rows) {
        // Columns: 0 time, 1 direction, 2 station, 3 function, 4 registers, 5 comment. This is not
        // the order expectCaptureMatchesLog reads.
        ASSERT_GE(row.size(), 6);
        EXPECT_GE(row[0].toDouble(), previous);
        previous = row[0].toDouble();
        // A reply the host had given up on may come late, when the machine is loaded.
        if (!row[5].isEmpty() && !row[5].startsWith(QLatin1String("late,")))
            commented << row[5];
        // Compared as text because a missing direction would become 0 through toInt() and pass for
        // a sent packet.
        if (row[1] == QLatin1String("0")) { // sent
            ++k;
            ASSERT_LT(k, requests.size());
            EXPECT_EQ(row[2].toInt(), at(requests[k].bytes, unitAt)) << k;
            EXPECT_EQ(row[3].toInt(), at(requests[k].bytes, unitAt + 1)) << k;
            const int apart = std::abs(msOfDay(row[0]) - requests[k].msOfDay);
            EXPECT_TRUE(withinASecond(apart)) << row[0].toStdString() << " vs " << requests[k].msOfDay;
        } else if (!row[4].isEmpty()) {
            ASSERT_GE(k, 0);
            EXPECT_EQ(row[4], registersOf(answers[k].mid(unitAt + 1))) << k;
        }
    }
    // Together with the bound inside the loop, this means no request is missing from the capture
    // and none is there twice.
    EXPECT_EQ(k + 1, requests.size());
    // Comments are gathered from both directions, since a timeout has no reply packet to carry its
    // verdict. Empty comments are left out, so an exchange without a verdict in the trace would
    // make the lists differ.
    EXPECT_EQ(commented, verdicts);
}

} // namespace

TEST(PollCapture, RtuCaptureHoldsEveryFrameWithTheHostsVerdict)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("host.pcapng"));
    SimProcess sim({QStringLiteral("--verbose"), QStringLiteral("--corrupt"), QStringLiteral("0.2"),
                    QStringLiteral("--drop"), QStringLiteral("0.1"), QStringLiteral("--seed"), QStringLiteral("7")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({sim.endpoint, QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"),
                              QStringLiteral("--trace"), QStringLiteral("--retries"), QStringLiteral("6"),
                              QStringLiteral("-o"), QStringLiteral("1s"), QStringLiteral("--capture"), file});
    const QList<Logged> log = trafficLog(stopAndTakeLog(sim));
    const QList<Traced> trace = traceOf(r.err);
    ASSERT_GE(trace.size(), 20) << r.err.toStdString();
    // This check and the next make sure the seed really produced both kinds of failure; otherwise
    // the comparison would cover good replies alone.
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const Traced &x) { return x.note.startsWith(QLatin1String("CRC error")); }));
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const Traced &x) { return x.note.startsWith(QLatin1String("timeout")); }));
    const Tshark t = tshark(file, args({"frame.time_epoch", "frame.p2p_dir", "mbrtu.unit_id", "modbus.func_code",
                                        "modbus.regval_uint16", "frame.comment"}));
    expectPollCapture(t, log, trace, 0);
}

TEST(PollCapture, ModbusTcpCaptureHoldsTheRealMbapBytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("host.pcap"));
    SimProcess sim({QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0"), QStringLiteral("--verbose"),
                    QStringLiteral("--stations"), QStringLiteral("1,3")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({QStringLiteral("--modbus-tcp"), sim.endpoint, QStringLiteral("--tags"), tagsFile(),
                              QStringLiteral("-a"), QStringLiteral("1,3"), QStringLiteral("--once"),
                              QStringLiteral("--trace"), QStringLiteral("--capture"), file});
    // Every value must have been read well: the function codes are compared below without masking
    // the exception bit, so an exception reply would not match.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<Logged> log = trafficLog(stopAndTakeLog(sim));
    // pcap has no comment and no direction: the port tells the direction.
    const Tshark t = tshark(file, args({"frame.time_epoch", "tcp.srcport", "mbtcp.unit_id", "modbus.func_code",
                                        "modbus.regval_uint16", "mbtcp.trans_id"}),
                            QStringLiteral("mbtcp"));
    ASSERT_EQ(t.exitCode, 0) << t.error.toStdString();
    ASSERT_EQ(t.rows.size(), log.size());
    for (int i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList &row = t.rows[i];
        ASSERT_EQ(row.size(), 6);
        // The capture is expected to show the server on port 502, although the simulator was
        // started with port 0. A packet from 502 is therefore a reply.
        EXPECT_EQ(row[1] == QLatin1String("502"), !log[i].request);
        EXPECT_EQ(row[2].toInt(), at(log[i].bytes, 6));
        EXPECT_EQ(row[3].toInt(), at(log[i].bytes, 7));
        // The id is the first two bytes, high byte first: 00 05 is 5. The logged bytes are what
        // the simulator saw, so equal ids mean the capture holds those that went over the
        // connection.
        EXPECT_EQ(row[5].toInt(), at(log[i].bytes, 0) << 8 | at(log[i].bytes, 1)); // the transaction ids sent
        if (!log[i].request && (at(log[i].bytes, 7) == 3 || at(log[i].bytes, 7) == 4)) {
            EXPECT_EQ(row[4], registersOf(log[i].bytes.mid(7)));
        }
    }
    const Tshark complaints = tshark(file, args({"frame.number"}),
                                     QStringLiteral("_ws.malformed || _ws.expert.severity >= warning || tcp.analysis.flags"));
    EXPECT_TRUE(complaints.rows.isEmpty()) << complaints.rows.size() << " packets with a complaint";
}

TEST(PollCapture, CaptureOptionsAreChecked)
{
    const RunResult noFile = poll({QStringLiteral("--simulate"), QStringLiteral("--capture-max"), QStringLiteral("10MB"), QStringLiteral("--once")});
    EXPECT_EQ(noFile.exitCode, 2);
    EXPECT_TRUE(noFile.err.contains("--capture-max needs --capture")) << noFile.err.toStdString();
    // 999 is refused, while the rotation test runs the simulator with 1kB.
    const RunResult small = poll({QStringLiteral("--simulate"), QStringLiteral("--capture"), QStringLiteral("x.pcapng"), QStringLiteral("--capture-max"),
                                  QStringLiteral("999"), QStringLiteral("--once")});
    EXPECT_EQ(small.exitCode, 2);
    // The options are well formed here. It is creating the file that fails, and the message has to
    // name the path.
    const RunResult nowhere = poll({QStringLiteral("--simulate"), QStringLiteral("--capture"), QStringLiteral("/nonexistent/folder/x.pcapng"),
                                    QStringLiteral("-v"), QStringLiteral("7:1:1"), QStringLiteral("--once")});
    EXPECT_EQ(nowhere.exitCode, 2);
    EXPECT_TRUE(nowhere.err.contains("cannot create /nonexistent/folder/x.pcapng")) << nowhere.err.toStdString();
}
