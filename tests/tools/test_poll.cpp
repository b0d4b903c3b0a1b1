// Host, driver and simulator together: qx768-poll runs the driver against
// qx768-sim on a pty and its output is checked against the simulator's
// documented memory pattern.
#include "tool_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

// The area map and the simulator's pattern: the value of element e (zero-
// based) of an area, for station s.
struct AreaOnWire {
    char object; // c coils, d discrete inputs, h holding, i input registers
    int offset;
};
const AreaOnWire kAreas[10] = {{'d', 0}, {'c', 0}, {'c', 10000}, {'d', 10000}, {'c', 30000},
                               {'i', 0}, {'h', 20000}, {'h', 0},  {'i', 5000},  {'h', 21000}};

quint16 pattern(int area, int element, int s)
{
    const int a = kAreas[area].offset + element;
    switch (kAreas[area].object) {
    case 'c': return (a + s) % 3 == 0;
    case 'd': return (a + 2 * s) % 5 == 0;
    case 'h': return static_cast<quint16>(1000 * s + a);
    default: return static_cast<quint16>(1000 * s + a + 32768);
    }
}

QString tagsFile() { return QStringLiteral(QX768_SOURCE_DIR "/examples/tags.txt"); }

RunResult poll(const QStringList &arguments, int timeoutMs = 60000)
{
    return runProgram(buildPath("qx768-poll"), arguments, timeoutMs);
}

QJsonObject firstScan(const RunResult &r)
{
    const QByteArray line = r.out.left(r.out.indexOf('\n'));
    return QJsonDocument::fromJson(line).object();
}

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
    ASSERT_EQ(values.size(), 13);
    for (const QJsonValue &item : values) {
        const QJsonObject v = item.toObject();
        const QString name = v.value(QStringLiteral("name")).toString();
        const QString format = v.value(QStringLiteral("format")).toString();
        const int area = v.value(QStringLiteral("area")).toInt();
        const int first = v.value(QStringLiteral("address")).toInt() - 1;
        const QJsonArray got = v.value(QStringLiteral("values")).toArray();
        SCOPED_TRACE(name.toStdString());
        if (name == QLatin1String("counter") || name == QLatin1String("ramp")) {
            EXPECT_TRUE(got.at(0).isDouble());
            continue;
        }
        for (int k = 0; k < got.size(); ++k) {
            if (format == QLatin1String("bit") || format == QLatin1String("u16")) {
                EXPECT_EQ(got.at(k).toInt(), pattern(area, first + k, station)) << k;
            } else if (format == QLatin1String("hex")) {
                EXPECT_EQ(got.at(k).toString(),
                          QStringLiteral("0x%1").arg(pattern(area, first + k, station), 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")));
            } else if (format == QLatin1String("i32")) {
                const quint32 v32 = static_cast<quint32>(pattern(area, first, station)) << 16 | pattern(area, first + 1, station);
                EXPECT_EQ(static_cast<qint64>(got.at(k).toDouble()), static_cast<qint32>(v32));
            }
        }
    }
}

} // namespace

TEST(Poll, ExampleTagsOnceAsJsonMatchThePattern)
{
    const RunResult r = poll({QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectExampleTags(firstScan(r), 1);
    EXPECT_TRUE(r.err.contains("statistics"));
}

TEST(Poll, RecordFramingReadsTheSameValues)
{
    const RunResult r = poll({QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"), QStringLiteral("--json"),
                              QStringLiteral("--record-framing"), QStringLiteral("--station"), QStringLiteral("3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectExampleTags(firstScan(r), 3);
}

TEST(Poll, WritesReachTheSimulatorAndReadBack)
{
    const RunResult r = poll({QStringLiteral("-v"), QStringLiteral("7:101:2"), QStringLiteral("-v"),
                              QStringLiteral("9:5:1:f32-cdab"), QStringLiteral("-v"), QStringLiteral("1:3:2"),
                              QStringLiteral("--write"), QStringLiteral("7:101=1234,0x00FF"), QStringLiteral("--write"),
                              QStringLiteral("9:5=-2.5"), QStringLiteral("--write"), QStringLiteral("1:3=1,0"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    EXPECT_EQ(valueOf(scan, QStringLiteral("7:101")).value(QStringLiteral("values")).toArray(),
              (QJsonArray{1234, 255}));
    EXPECT_EQ(valueOf(scan, QStringLiteral("9:5")).value(QStringLiteral("values")).toArray(), (QJsonArray{-2.5}));
    EXPECT_EQ(valueOf(scan, QStringLiteral("1:3")).value(QStringLiteral("values")).toArray(), (QJsonArray{1, 0}));
}

TEST(Poll, ReadOnceThroughTheOnceReadQueue)
{
    const RunResult r = poll({QStringLiteral("--read-once"), QStringLiteral("9:1:3"), QStringLiteral("--read-once"),
                              QStringLiteral("2:1:4"), QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray once = firstScan(r).value(QStringLiteral("read_once")).toArray();
    ASSERT_EQ(once.size(), 2);
    EXPECT_TRUE(once.at(0).toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(once.at(0).toObject().value(QStringLiteral("values")).toArray(),
              (QJsonArray{pattern(9, 0, 1), pattern(9, 1, 1), pattern(9, 2, 1)}));
    EXPECT_EQ(once.at(1).toObject().value(QStringLiteral("values")).toArray(),
              (QJsonArray{pattern(2, 0, 1), pattern(2, 1, 1), pattern(2, 2, 1), pattern(2, 3, 1)}));
}

TEST(Poll, SeveralStationsHoldTheirOwnValues)
{
    const RunResult r = poll({QStringLiteral("--multi-station"), QStringLiteral("-v"), QStringLiteral("7:1:1@2"),
                              QStringLiteral("-v"), QStringLiteral("7:1:1@5"), QStringLiteral("--write"),
                              QStringLiteral("7:2@5=77"), QStringLiteral("-v"), QStringLiteral("7:2:1@5"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray values = firstScan(r).value(QStringLiteral("values")).toArray();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values.at(0).toObject().value(QStringLiteral("values")).toArray(), (QJsonArray{2000}));
    EXPECT_EQ(values.at(1).toObject().value(QStringLiteral("values")).toArray(), (QJsonArray{5000}));
    EXPECT_EQ(values.at(2).toObject().value(QStringLiteral("values")).toArray(), (QJsonArray{77}));
}

TEST(Poll, RetriesRecoverFromDropsAndCorruptionAndEveryWriteArrives)
{
    QStringList args{QStringLiteral("--sim-drop"), QStringLiteral("0.2"), QStringLiteral("--sim-corrupt"),
                     QStringLiteral("0.2"), QStringLiteral("--sim-seed"), QStringLiteral("11"),
                     QStringLiteral("--retries"), QStringLiteral("10"), QStringLiteral("--timeout"),
                     QStringLiteral("150"), QStringLiteral("--once"), QStringLiteral("--json")};
    for (int i = 0; i < 12; ++i) {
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
    EXPECT_GT(counters.value(QStringLiteral("retries")).toInt(), 0);
    EXPECT_EQ(counters.value(QStringLiteral("give_ups")).toInt(), 0);
}

TEST(Poll, ExceptionReplyIsShownAsSuch)
{
    // A PLC with only 100 holding registers answers word 200 with an exception.
    SimProcess sim({QStringLiteral("--holding-registers"), QStringLiteral("100")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                              QStringLiteral("-v"), QStringLiteral("7:200:1"), QStringLiteral("--retries"),
                              QStringLiteral("1"), QStringLiteral("--once"), QStringLiteral("--trace")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("exception 2")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("01 83 02 C0 F1")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("never answered"));
    EXPECT_TRUE(r.out.contains("statistics"));
}

TEST(Poll, TcpLine)
{
    const int port = freeTcpPort();
    SimProcess sim({QStringLiteral("--tcp-listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({QStringLiteral("--tcp"), sim.endpoint, QStringLiteral("-v"), QStringLiteral("7:1:1"),
                              QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(firstScan(r).value(QStringLiteral("values")).toArray().at(0).toObject().value(QStringLiteral("values")).toArray(),
              (QJsonArray{1000}));
}

TEST(Poll, PlanPrintsTheBlocksAndTheWireTime)
{
    const RunResult r = poll({QStringLiteral("--tags"), tagsFile(), QStringLiteral("--plan"), QStringLiteral("-b"),
                              QStringLiteral("9600")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Words 100 and 199 of area 7 are read as one block, the gap along.
    EXPECT_TRUE(r.out.contains("10 blocks")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("01 03 00 64 00 64 05 FE")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("at 9600 baud"));
}

TEST(Poll, BadInputGivesItsMessageAndStatus)
{
    QTemporaryDir dir;
    const QString badTags = dir.filePath(QStringLiteral("bad.txt"));
    QFile file(badTags);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# fine\nok 7 1 1\nbroken 12 1 1\n");
    file.close();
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
        {{QStringLiteral("--driver"), QStringLiteral("/nonexistent/libx.so")}, 5, QStringLiteral("cannot load the driver")},
    };
    for (const auto &row : rows) {
        const RunResult r = poll(row.arguments, 20000);
        EXPECT_EQ(r.exitCode, row.status) << row.message.toStdString();
        EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains(row.message)) << r.err.toStdString();
    }
}

TEST(Poll, RefusesADriverThatLacksAnExport)
{
    // The host's own binary is a shared object of sorts but exports no driver.
    const RunResult r = poll({QStringLiteral("--driver"), QStringLiteral(QX768_LIBQTCORE)});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.err.contains("does not export SetComInfo")) << r.err.toStdString();
}

TEST(Poll, WritesTypedWhilePollingAndStatisticsOnInterrupt)
{
    QProcess p;
    p.start(buildPath("qx768-poll"), {QStringLiteral("-v"), QStringLiteral("7:50:1"), QStringLiteral("--interactive"),
                                      QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("20")});
    ASSERT_TRUE(p.waitForStarted(5000));
    auto nextScan = [&p]() {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(10000))
                return QJsonObject();
        return QJsonDocument::fromJson(p.readLine()).object();
    };
    auto value = [](const QJsonObject &scan) {
        return scan.value(QStringLiteral("values")).toArray().at(0).toObject().value(QStringLiteral("values")).toArray().at(0).toInt();
    };
    EXPECT_EQ(value(nextScan()), 1049);
    p.write("7:50=4242\n");
    int seen = 0;
    for (int i = 0; i < 50 && seen != 4242; ++i)
        seen = value(nextScan());
    EXPECT_EQ(seen, 4242);
    kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("statistics"));
}

TEST(Poll, LocalEchoOfTwoWireLinesIsDiscarded)
{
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
    EXPECT_EQ(without.exitCode, 1);
}

TEST(Poll, Rs485ModeOnAPortWithoutItIsAClearError)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                              QStringLiteral("--rs485"), QStringLiteral("-v"), QStringLiteral("7:1:1"),
                              QStringLiteral("--once")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("cannot switch to RS-485 mode")) << r.err.toStdString();
}
