// qx768-poll as integrators who know mbpoll use it: Modbus tables and
// references, a Modbus TCP gateway (qx768-sim's libmodbus TCP backend), the
// device as an argument, --opt=value, several stations, the CSV log.
#include "tool_process.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace {

RunResult poll(const QStringList &arguments)
{
    return runProgram(buildPath("qx768-poll"), arguments, 60000);
}

QJsonObject firstScan(const RunResult &r)
{
    return QJsonDocument::fromJson(r.out.left(r.out.indexOf('\n'))).object();
}

QJsonObject valueAt(const QJsonObject &scan, int k)
{
    return scan.value(QStringLiteral("values")).toArray().at(k).toObject();
}

QJsonArray valuesAt(const QJsonObject &scan, int k)
{
    return valueAt(scan, k).value(QStringLiteral("values")).toArray();
}

QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromLatin1(a);
    return out;
}

} // namespace

// Holding register a of station s holds 1000 s + a, coil a is 1 when
// (a + s) mod 3 = 0, input register a holds 1000 s + a + 32768 (the
// simulator's pattern, with a the Modbus address).
TEST(PollModbus, ReadsAndWritesAGatewayByModbusReferences)
{
    SimProcess sim({QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0"), QStringLiteral("--stations"),
                    QStringLiteral("1,2")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll(QStringList{QStringLiteral("--modbus-tcp"), sim.endpoint, QStringLiteral("-a"),
                                         QStringLiteral("2")} +
                             args({"-v", "hr:101:2", "-v", "ir:5001:1", "-v", "coil:30001:3", "-v", "hr:201:1:f64-cdab",
                                   "--write", "hr:102=-2", "--write", "coil:30002=1", "--write", "hr:201=-1234.5",
                                   "--once", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("modbus")).toString(), QStringLiteral("hr:101"));
    EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("area")).toInt(), 7);
    EXPECT_EQ(valuesAt(scan, 0), (QJsonArray{2100, 65534}));
    EXPECT_EQ(valueAt(scan, 1).value(QStringLiteral("area")).toInt(), 8);
    EXPECT_EQ(valuesAt(scan, 1), (QJsonArray{2000 + 5000 + 32768}));
    EXPECT_EQ(valueAt(scan, 2).value(QStringLiteral("area")).toInt(), 4);
    // Coils 30000..30002 of station 2: 30001 is written on, 30000 and 30002
    // follow the pattern.
    EXPECT_EQ(valuesAt(scan, 2), (QJsonArray{static_cast<int>((30000 + 2) % 3 == 0), 1, static_cast<int>((30002 + 2) % 3 == 0)}));
    EXPECT_EQ(valuesAt(scan, 3), (QJsonArray{-1234.5}));
}

TEST(PollModbus, AGatewayReplyOfAnotherTransactionOrUnitIsNeverGood)
{
    // A gateway that answers with the right data but a wrong header field:
    // never good, and shown as a bad reply naming the field (Modbus TCP has
    // no CRC to blame).
    const struct {
        const char *name;
        int at; // header byte made wrong
        const char *detail;
    } rows[] = {
        {"transaction id", 1, "bad reply (transaction id 2, not 1)"},
        {"protocol id", 3, "bad reply (protocol id 1, not 0)"},
        {"unit id", 6, "bad reply (unit id 2, not 1)"},
    };
    for (const auto &row : rows) {
        const int at = row.at;
        ScriptedPeer peer([at](const QByteArray &request, int, int) {
            // Request: MBAP (7 bytes) then 03 address quantity.
            QByteArray reply = request.left(7);
            reply[at] = static_cast<char>(reply.at(at) + 1);
            reply[5] = 5; // unit id, function, byte count, one register
            reply.append("\x03\x02\x04\x4C", 4);
            return ScriptedPeer::Answer{reply};
        });
        const RunResult r = poll(QStringList{QStringLiteral("--modbus-tcp"), peer.endpoint} +
                                 args({"-v", "hr:1:1", "--retries", "0", "--timeout", "200ms", "--once", "--json"}));
        SCOPED_TRACE(row.name);
        EXPECT_NE(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject v = valueAt(firstScan(r), 0);
        EXPECT_EQ(v.value(QStringLiteral("status")).toString(), QStringLiteral("bad_reply")) << r.out.toStdString();
        EXPECT_EQ(v.value(QStringLiteral("detail")).toString(), QLatin1String(row.detail)) << r.out.toStdString();
        EXPECT_GE(peer.requests(), 1);
    }
}

TEST(PollModbus, DeviceAsArgumentOptionEqualsValueAndMbpollAddressing)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    // -t 4 -r 101 -c 2 is -0 -t 4 -r 100 -c 2 is -v hr:101:2 is -v 7:101:2.
    const QList<QStringList> forms{args({"-t", "4", "-r", "101", "-c", "2"}), args({"-0", "-t4", "-r100", "-c2"}),
                                   args({"-v", "hr:101:2"}), args({"-v", "7:101:2"})};
    for (const QStringList &form : forms) {
        SCOPED_TRACE(form.join(QLatin1Char(' ')).toStdString());
        const RunResult r = poll(QStringList{sim.endpoint} + form +
                                 args({"--parity=none", "-b19200", "--timeout=0.5s", "--interval=100ms", "--once",
                                       "--json"}));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject scan = firstScan(r);
        EXPECT_EQ(valuesAt(scan, 0), (QJsonArray{1100, 1101}));
        EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("modbus")).toString(),
                  form.contains(QStringLiteral("-0")) ? QStringLiteral("hr:100") : QStringLiteral("hr:101"));
    }
    // A 32-bit value as mbpoll asks for it (low word first, as mbpoll
    // decodes it), and a table one long value a row.
    const RunResult table = poll(QStringList{sim.endpoint} + args({"-P", "none", "-t", "4:int", "-r", "101", "-c", "2",
                                                                   "--once", "-q"}));
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QString out = QString::fromUtf8(table.out);
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("hr:101 +7 +101 +hr:101 +1 +i32-cdab +good +%1\n")
                                                    .arg(1101 << 16 | 1100))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("hr:103 +7 +103 +hr:103 +1 +i32-cdab +good +%1\n")
                                                    .arg(1103 << 16 | 1102))))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("statistics")));
    EXPECT_TRUE(table.err.isEmpty()) << table.err.toStdString();
}

// mbpoll's forms end to end: -o in seconds against a slave that answers
// 300 ms late, -m tcp with -p, values after the line written and read back.
TEST(PollModbus, MbpollFormsMeanWhatTheyMeanInMbpoll)
{
    const RunResult seconds = poll(args({"--simulate", "--sim-delay", "300", "-o", "1", "-t", "4", "-r", "1", "-1",
                                         "--json"}));
    ASSERT_EQ(seconds.exitCode, 0) << seconds.err.toStdString();
    EXPECT_EQ(valuesAt(firstScan(seconds), 0), (QJsonArray{1000}));
    const RunResult milliseconds = poll(args({"--simulate", "--sim-delay", "300", "--timeout", "1", "--retries", "0",
                                              "-t", "4", "-r", "1", "-1", "--json"}));
    EXPECT_EQ(milliseconds.exitCode, 1) << milliseconds.err.toStdString();
    EXPECT_EQ(valueAt(firstScan(milliseconds), 0).value(QStringLiteral("status")).toString(), QStringLiteral("timeout"));

    SimProcess sim({QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0"), QStringLiteral("--stations"),
                    QStringLiteral("1,2,3")});
    ASSERT_TRUE(sim.started());
    const QString host = sim.endpoint.section(QLatin1Char(':'), 0, 0);
    const QString port = sim.endpoint.section(QLatin1Char(':'), 1);
    const RunResult tcp = poll(QStringList{QStringLiteral("-m"), QStringLiteral("tcp"), host, QStringLiteral("-p"), port} +
                               args({"-a", "1:3", "-t", "4:int", "-r", "11", "-1", "--json"}));
    ASSERT_EQ(tcp.exitCode, 0) << tcp.err.toStdString();
    for (int k = 0; k < 3; ++k) {
        const int s = k + 1;
        EXPECT_EQ(valueAt(firstScan(tcp), k).value(QStringLiteral("station")).toInt(), s);
        EXPECT_EQ(valuesAt(firstScan(tcp), k), (QJsonArray{(1000 * s + 11) << 16 | (1000 * s + 10)})) << s;
    }
    const RunResult written = poll(QStringList{QStringLiteral("-m"), QStringLiteral("tcp"), host, QStringLiteral("-p"),
                                               port} +
                                   args({"-a", "2", "-t", "4:float", "-r", "501", "--json", "--", "-1234.5625", "0.1"}));
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_EQ(valuesAt(firstScan(written), 0), (QJsonArray{-1234.5625, 0.1}));
    // Low word first on the wire, as mbpoll writes it.
    const RunResult words = poll(QStringList{QStringLiteral("--modbus-tcp"), sim.endpoint} +
                                 args({"-a", "2", "-t", "4", "-r", "501", "-c", "2", "-1", "--json"}));
    ASSERT_EQ(words.exitCode, 0) << words.err.toStdString();
    EXPECT_EQ(valuesAt(firstScan(words), 0), (QJsonArray{0x5200, 0xC49A}));
}

TEST(PollModbus, SeveralStationsPollEachVariableAtEach)
{
    const RunResult r = poll(args({"--simulate", "-a", "1,3", "-v", "hr:1:1", "--write", "hr:1@3=77", "--once", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    ASSERT_EQ(scan.value(QStringLiteral("values")).toArray().size(), 2);
    EXPECT_EQ(valueAt(scan, 0).value(QStringLiteral("station")).toInt(), 1);
    EXPECT_EQ(valuesAt(scan, 0), (QJsonArray{1000}));
    EXPECT_EQ(valueAt(scan, 1).value(QStringLiteral("station")).toInt(), 3);
    EXPECT_EQ(valuesAt(scan, 1), (QJsonArray{77}));
}

TEST(PollModbus, RefusedWithTheReason)
{
    const struct {
        QStringList arguments;
        const char *message;
    } rows[] = {
        {args({"-v", "hr:8193:1"}),
         "holding register 8193 lies in no area; reachable: holding registers 1-8192 (area 7), 20001-20512 (area 6), "
         "21001-23048 (area 9)"},
        {args({"-0", "-v", "coil:2048:1"}), "coils 0-2047 (area 1)"},
        {args({"-v", "hr:8192:1:f32"}), "holding registers 8192-8193 lie in no area"},
        {args({"--simulate", "--write", "di:1=1"}), "cannot be written"},
        {args({"-t", "2"}), "-t 2: the table is 0 (coils), 1 (discrete inputs), 3 (input registers) or 4"},
        {args({"-c", "0"}), "-t 4 -r 1 -c 0: "},
        {args({"-a", "1,2", "-v", "hr:1:1", "--write", "hr:1=5"}), "name the one to write with @S"},
        {args({"--timeout", "1h"}), "--timeout: '1h' is not a time from 1 ms to 600 s"},
        {args({"--modbus-tcp", "127.0.0.1:1", "--record-framing"}), "not with --record-framing"},
        {args({"/dev/a", "/dev/b"}), "unexpected argument '/dev/b'"},
        {args({"--modbus-tcp", "gateway:0"}), "expected HOST[:PORT], the port 1 to 65535"},
        {args({"--modbus-tcp", "[::1"}), "--modbus-tcp [::1: expected HOST[:PORT]"},
        {args({"-v", "f32:1:1"}), "area must be 0 to 9 or a Modbus table"},
        {args({"-v", "7:1:1:u32-bacd"}), "unknown format 'u32-bacd'"},
    };
    for (const auto &row : rows) {
        const RunResult r = poll(row.arguments);
        EXPECT_EQ(r.exitCode, 2) << row.message;
        EXPECT_TRUE(r.err.contains(row.message)) << r.err.toStdString();
    }
}

TEST(PollModbus, VersionFromTheBuild)
{
    const RunResult shortForm = poll({QStringLiteral("-V")});
    const RunResult longForm = poll({QStringLiteral("--version")});
    EXPECT_EQ(shortForm.exitCode, 0);
    EXPECT_EQ(shortForm.out, QByteArray("qx768-poll " QX768_VERSION "\n"));
    EXPECT_EQ(longForm.out, shortForm.out);
}

// Three scans, each a run with --once appending to one file: one header,
// three rows, each parsed back.
TEST(PollModbus, CsvRowsOfThreeScansParseBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plant.csv"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (int scan = 0; scan < 3; ++scan) {
        const RunResult r = poll(args({"--simulate", "-v", "hr:101:2", "-v", "7:300:1:hex", "-v", "coil:3:1", "--csv"}) +
                                 QStringList{path} + args({"--once", "-q"}));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5) << "header, three rows and the final line feed";
    EXPECT_EQ(lines.at(0), QByteArray("time,hr:101,hr:101 status,hr:102,hr:102 status,7:300,7:300 status,"
                                      "coil:3,coil:3 status"));
    EXPECT_TRUE(lines.at(4).isEmpty());
    for (int row = 1; row <= 3; ++row) {
        const QList<QByteArray> fields = lines.at(row).split(',');
        ASSERT_EQ(fields.size(), 9) << lines.at(row).toStdString();
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(fields.at(0)), Qt::ISODateWithMs);
        EXPECT_TRUE(time.isValid()) << fields.at(0).toStdString();
        EXPECT_GE(time, before);
        EXPECT_LE(time, QDateTime::currentDateTime().addSecs(1));
        EXPECT_EQ(fields.mid(1), (QList<QByteArray>{"1100", "good", "1101", "good", "0x0513", "good", "1", "good"}));
    }
}

// A log that cannot take its rows: the error is named, the file holds whole
// rows only, the program ends as asked and says how many rows were lost
// (status 7).
TEST(PollModbus, CsvRowsThatCannotBeWrittenAreNamedKeptWholeAndCounted)
{
    // A full disk.
    const RunResult full = poll(args({"--simulate", "-v", "hr:1:1", "--once", "-q", "--csv", "/dev/full"}));
    EXPECT_EQ(full.exitCode, 7) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains("No space left on device")) << full.err.toStdString();
    EXPECT_FALSE(full.err.contains("Unknown error")) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains("rows of the CSV log were not written")) << full.err.toStdString();

    // A file that reaches its size limit halfway through a row (ulimit -f,
    // its signal ignored): the rows that went in are whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limited.csv"));
    const QString limited = QStringLiteral("trap '' XFSZ; ulimit -f 2; exec %1 --simulate -v hr:1:40 --once --csv %2 -q "
                                           "> /dev/null")
                                .arg(buildPath("qx768-poll"), path);
    const RunResult r = runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), limited}, 30000);
    EXPECT_EQ(r.exitCode, 7) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("File too large")) << r.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    ASSERT_FALSE(content.isEmpty());
    EXPECT_TRUE(content.endsWith('\n'));
    for (const QByteArray &row : content.split('\n')) {
        if (!row.isEmpty()) {
            EXPECT_EQ(row.count(','), 80) << row.toStdString(); // time, then 40 values and their statuses
        }
    }

    // A FIFO whose reader stopped reading: the display goes on and Ctrl-C
    // ends the program.
    const QString fifo = dir.filePath(QStringLiteral("stalled.csv"));
    // The pipe takes some 55 rows of 100 values and the queue 256: once 400
    // scans are shown, rows have been dropped. Then Ctrl-C.
    const QString stalled =
        QStringLiteral(": > %3; mkfifo %2 || exit 99; (exec 3<%2; sleep 60) & reader=$!; "
                       "%1 --simulate -v hr:1:100 -l 0 --csv %2 --json -q > %3 & pid=$!; "
                       "n=0; while [ $n -lt 300 ] && [ $(wc -l < %3) -lt 400 ]; do sleep 0.1; n=$((n+1)); done; "
                       "t0=$(date +%s%N); kill -INT $pid; wait $pid; status=$?; t1=$(date +%s%N); "
                       "echo $(( (t1 - t0) / 1000000 )); kill $reader; exit $status")
            .arg(buildPath("qx768-poll"), fifo, dir.filePath(QStringLiteral("scans.json")));
    const RunResult s = runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), stalled}, 60000);
    // It ends on Ctrl-C at once, not held by the blocked write (the rows
    // still queued get 1 s).
    EXPECT_LT(s.out.trimmed().toInt(), 10000) << s.out.toStdString();
    EXPECT_EQ(s.exitCode, 7) << s.err.toStdString();
    EXPECT_TRUE(s.err.contains("rows of the CSV log were not written")) << s.err.toStdString();
    QFile scans(dir.filePath(QStringLiteral("scans.json")));
    ASSERT_TRUE(scans.open(QIODevice::ReadOnly));
    EXPECT_GE(scans.readAll().count('\n'), 400); // the scans went on while the FIFO was full
}

TEST(PollModbus, CsvLeavesAValueThatIsNotGoodEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gaps.csv"));
    // The simulator holds 100 holding registers only: register 200 is an
    // exception, register 1 good.
    SimProcess sim({QStringLiteral("--holding-registers"), QStringLiteral("100")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll(QStringList{sim.endpoint} +
                             args({"-P", "none", "-v", "hr:1:1", "-v", "hr:200:1", "--retries", "0", "--csv"}) +
                             QStringList{path} + args({"--once", "-q"}));
    EXPECT_EQ(r.exitCode, 6) << r.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = file.readAll().split('\n').value(1).split(',');
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields.mid(1), (QList<QByteArray>{"1000", "good", "", "exception"}));
}

// On a terminal (script(1) gives it one) the live table has a trend column:
// the bars of the last scans.
TEST(PollModbus, TheLiveTableOnATerminalShowsATrend)
{
    const QString command = QStringLiteral("env LC_ALL=C.UTF-8 timeout --preserve-status -s INT 1 %1 --simulate -v ir:1:1 -l 50ms -q")
                                .arg(buildPath("qx768-poll"));
    const RunResult r =
        runProgram(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("  value  trend")) << r.out.toStdString();
    // Input register 0 counts up: the lowest bar first, the row ends in the top one.
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("\u2581").toUtf8())) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("\u2588\033[K\r\n").toUtf8())) << r.out.toStdString();
    // Redrawn in place: home, each line erased to its end, the rest erased;
    // never the clear screen that pushes every frame into the scrollback.
    EXPECT_TRUE(r.out.contains("\033[H")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\033[J")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("\033[2J")) << r.out.toStdString();
}

// On a terminal of 12 lines a table of 300 values shows a page of 9 rows
// (heading, page line and counters beside them); + and - typed on the
// terminal turn it, and only the rows of the page are drawn. The CSV log
// still gets each scan once, whatever pages were drawn of it.
TEST(PollModbus, TheLiveTablePagesOnATerminal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile tags(dir.filePath(QStringLiteral("tags.txt")));
    ASSERT_TRUE(tags.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 300; ++i)
        tags.write(QStringLiteral("t%1 7 %1 1\n").arg(i).toUtf8());
    tags.close();
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QString command = QStringLiteral("stty rows 12 cols 100; exec %1 --simulate --tags %2 -l 50ms --csv %3")
                                .arg(buildPath("qx768-poll"), tags.fileName(), csv);
    QProcess terminal;
    terminal.start(QStringLiteral("script"), {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(terminal.waitForStarted(10000));
    QByteArray out;
    // Output until `text` has come (or 20 s have passed); what came after
    // the previous wait is kept in `out`.
    const auto waitFor = [&](const QByteArray &text) {
        out.clear();
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(text) && clock.elapsed() < 20000 && terminal.state() == QProcess::Running) {
            terminal.waitForReadyRead(200);
            out += terminal.readAll();
        }
        return out.contains(text);
    };
    EXPECT_TRUE(waitFor("rows 1-9 of 300")) << out.toStdString();
    EXPECT_TRUE(out.contains("\nt9 ")) << out.toStdString();
    EXPECT_FALSE(out.contains("\nt10 ")) << out.toStdString();
    terminal.write("+\n");
    EXPECT_TRUE(waitFor("rows 10-18 of 300")) << out.toStdString();
    const QByteArray second = out.mid(out.lastIndexOf("\033[H"));
    EXPECT_TRUE(second.contains("\nt10 ")) << second.toStdString();
    EXPECT_FALSE(second.contains("\nt9 ")) << second.toStdString();
    terminal.write("-\n-\n");
    EXPECT_TRUE(waitFor("rows 1-9 of 300")) << out.toStdString();
    // Past the last page: the last 9 rows.
    for (int i = 0; i < 40; ++i)
        terminal.write("+\n");
    EXPECT_TRUE(waitFor("rows 292-300 of 300")) << out.toStdString();
    terminal.write("\003");
    if (!terminal.waitForFinished(10000)) {
        terminal.kill();
        terminal.waitForFinished(5000);
    }
    QFile log(csv);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GT(lines.size(), 2);
    for (int i = 2; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        EXPECT_NE(lines.at(i).split(',').value(0), lines.at(i - 1).split(',').value(0)) << "row " << i;
    }
}

// A slave that is slow to answer: the live table is there at once, every
// value waiting, and each row is shown as its block completes, before the
// first scan has ended.
TEST(PollModbus, TheLiveTableShowsAtOnceAndEachBlockAsItCompletes)
{
    const QString command = QStringLiteral("env LC_ALL=C.UTF-8 timeout --preserve-status -s INT 2 %1 --simulate "
                                           "--sim-delay 600 -v hr:1:1 -v hr:201:1 -l 10s -q")
                                .arg(buildPath("qx768-poll"));
    const RunResult r =
        runProgram(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = QString::fromUtf8(r.out);
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("hr:1 .* waiting .*\\n.*hr:201 .* waiting "))))
        << r.out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("hr:1 .* good .*\\n.*hr:201 .* waiting "))))
        << r.out.toStdString();
}

// A scan longer than the render interval does not hold the live table back:
// after the first scan it is drawn from what the scan under way has read so
// far. Two blocks a scan, each reply slow: the counters under the table show
// odd exchange counts, reached only in mid-scan, more than once (the last
// frame, drawn when the run ends, may be one).
TEST(PollModbus, TheLiveTableIsDrawnWithinAScan)
{
    const QString command = QStringLiteral("env LC_ALL=C.UTF-8 timeout --preserve-status -s INT 4 %1 --simulate "
                                           "--sim-delay 250 -v hr:1:1 -v hr:201:1 -l 0")
                                .arg(buildPath("qx768-poll"));
    const RunResult r =
        runProgram(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QSet<int> odd;
    const QRegularExpression counters(QStringLiteral("exchanges (\\d+) "));
    for (auto m = counters.globalMatch(QString::fromUtf8(r.out)); m.hasNext();) {
        const int n = m.next().captured(1).toInt();
        if (n % 2 == 1)
            odd.insert(n);
    }
    EXPECT_GE(odd.size(), 2) << r.out.toStdString();
}

// After the first give-up the usual causes are said, once.
TEST(PollModbus, TheFirstGiveUpSaysTheUsualCauses)
{
    SimProcess sim({}); // station 1 only
    ASSERT_TRUE(sim.started());
    const RunResult r = poll(QStringList{sim.endpoint} + args({"-a", "9", "-v", "hr:1:1", "-v", "hr:201:1", "--retries",
                                                               "0", "--timeout", "100", "--once"}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_EQ(r.err.count("station 9 did not answer; the usual causes: another station number (-a), baud rate (-b), "
                          "parity or stop bits (-P, -s)"),
              1)
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("the PLC never answered")) << r.err.toStdString();
    const RunResult quiet = poll(QStringList{sim.endpoint} +
                                 args({"-a", "9", "-v", "hr:1:1", "--retries", "0", "--timeout", "100", "--once", "-q"}));
    EXPECT_FALSE(quiet.err.contains("usual causes")) << quiet.err.toStdString();
}

// A gateway that closes the connection: the line is reopened, the
// transaction ids go on counting, and the values are good again.
TEST(PollModbus, AGatewayThatClosesIsReopened)
{
    std::atomic<int> firstTransactionAfterReconnect{-1};
    ScriptedPeer peer([&](const QByteArray &q, int index, int connection) {
        ScriptedPeer::Answer a;
        if (connection == 0 && index == 2) {
            a.close = true;
            return a;
        }
        if (connection == 1 && firstTransactionAfterReconnect < 0)
            firstTransactionAfterReconnect = static_cast<quint8>(q.at(0)) << 8 | static_cast<quint8>(q.at(1));
        // MBAP of the request, unit id, function 3, two bytes: register 0 holds 1000.
        a.bytes = q.left(4) + QByteArray("\x00\x05", 2) + q.mid(6, 1) + QByteArray("\x03\x02\x03\xE8", 4);
        return a;
    });
    QProcess p;
    p.start(buildPath("qx768-poll"), QStringList{QStringLiteral("--modbus-tcp"), peer.endpoint} +
                                         args({"-v", "hr:1:1", "--json", "-l", "20ms", "--timeout", "200ms"}));
    ASSERT_TRUE(p.waitForStarted(5000));
    QStringList statuses;
    QJsonObject scan;
    const auto recovered = [&statuses] {
        return statuses.contains(QStringLiteral("line_down")) && statuses.last() == QStringLiteral("good");
    };
    for (int i = 0; i < 200 && !recovered(); ++i) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(10000))
                break;
        scan = QJsonDocument::fromJson(p.readLine()).object();
        statuses << valueAt(scan, 0).value(QStringLiteral("status")).toString();
    }
    EXPECT_TRUE(statuses.contains(QStringLiteral("line_down"))) << statuses.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(statuses.last(), QStringLiteral("good")) << statuses.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(valuesAt(scan, 0), (QJsonArray{1000}));
    EXPECT_GT(firstTransactionAfterReconnect.load(), 2);
    p.kill();
    p.waitForFinished(3000);
}
