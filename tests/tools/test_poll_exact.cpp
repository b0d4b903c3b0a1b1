// qx768-poll against slaves whose tables are not the QX768's: they end
// inside a byte, start at odd addresses or have holes, so they refuse the
// driver's blocks, and the host reads each variable exactly as typed. The
// slave is a pymodbus one with the tables of libmodbus's unit-test server
// (modbus_test_slave.py), on Modbus TCP, RTU over TCP and a pty, and
// qx768-sim with 10 coils.
#include "tool_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The slave's three lines, as it prints them: "tcp HOST:PORT",
// "rtu-tcp HOST:PORT", "serial PATH".
class TestSlave {
public:
    explicit TestSlave(const QStringList &arguments = {})
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral(QX768_SOURCE_DIR "/tests/tools/modbus_test_slave.py")} + arguments);
        QElapsedTimer clock;
        clock.start();
        while (endpoints.size() < 3 && clock.elapsed() < 30000) {
            if (!process.canReadLine() && !process.waitForReadyRead(100)) {
                if (process.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            while (process.canReadLine()) {
                const QStringList parts = QString::fromLocal8Bit(process.readLine()).trimmed().split(QLatin1Char(' '));
                if (parts.size() == 2)
                    endpoints.append(parts);
            }
        }
    }
    ~TestSlave()
    {
        process.closeWriteChannel(); // it ends when its standard input does
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
    bool started() const { return endpoints.size() == 3; }
    QString error() { return QString::fromLocal8Bit(process.readAllStandardError()); }
    // The options of qx768-poll that reach it over one transport.
    QStringList line(const QString &kind) const
    {
        for (const QStringList &e : endpoints)
            if (e.at(0) == kind) {
                if (kind == QLatin1String("tcp"))
                    return {QStringLiteral("--modbus-tcp"), e.at(1)};
                if (kind == QLatin1String("rtu-tcp"))
                    return {QStringLiteral("--tcp"), e.at(1)};
                return {QStringLiteral("--device"), e.at(1), QStringLiteral("-P"), QStringLiteral("none")};
            }
        return {};
    }

private:
    QProcess process;
    QList<QStringList> endpoints;
};

// A generous response timeout: on a loaded machine a reply may be slow,
// and a block given up for a timeout is not a refused one.
RunResult poll(const QStringList &arguments)
{
    return runProgram(buildPath("qx768-poll"), QStringList{QStringLiteral("--timeout"), QStringLiteral("5000")} + arguments,
                      60000);
}

QJsonObject firstScan(const RunResult &r)
{
    return QJsonDocument::fromJson(r.out.left(r.out.indexOf('\n'))).object();
}

QJsonObject valueOf(const QJsonObject &scan, const QString &name)
{
    for (const QJsonValue &v : scan.value(QStringLiteral("values")).toArray())
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    return {};
}

QJsonArray ints(const QList<int> &values)
{
    QJsonArray out;
    for (int v : values)
        out.append(v);
    return out;
}

QString joined(const QList<int> &values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out.join(QLatin1Char(','));
}

// The 22 discrete inputs from 0x1C4: AC DB 35, least significant bit first.
QList<int> unitTestInputs()
{
    const unsigned char bytes[] = {0xAC, 0xDB, 0x35};
    QList<int> bits;
    for (int i = 0; i < 22; ++i)
        bits.append((bytes[i / 8] >> (i % 8)) & 1);
    return bits;
}

int count(const QByteArray &text, const char *what)
{
    return text.count(what);
}

} // namespace

// Every point the server has, by its usual reference (coil:305 is 0x130),
// over each of the three lines; the driver's blocks are refused, once.
TEST(PollExact, UnitTestServerTablesReadOverEveryLine)
{
    TestSlave slave;
    ASSERT_TRUE(slave.started()) << slave.error().toStdString();
    for (const QString &kind : {QStringLiteral("tcp"), QStringLiteral("rtu-tcp"), QStringLiteral("serial")}) {
        SCOPED_TRACE(kind.toStdString());
        QList<int> coils, registers;
        for (int i = 0; i < 37; ++i)
            coils.append((i + kind.size()) % 3 == 0 ? 1 : 0); // another pattern on each line
        for (int i = 0; i < 32; ++i)
            registers.append(1000 * kind.size() + i);
        const RunResult r =
            poll(slave.line(kind) +
                 QStringList{QStringLiteral("-a"), QStringLiteral("17"), QStringLiteral("-v"), QStringLiteral("di:453:22"),
                             QStringLiteral("-v"), QStringLiteral("coil:305:37"), QStringLiteral("-v"),
                             QStringLiteral("ir:265:1"), QStringLiteral("-v"), QStringLiteral("hr:353:32"),
                             QStringLiteral("--write"), QStringLiteral("coil:305=") + joined(coils),
                             QStringLiteral("--write"), QStringLiteral("hr:353=") + joined(registers),
                             QStringLiteral("--once"), QStringLiteral("--json")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject scan = firstScan(r);
        EXPECT_EQ(valueOf(scan, QStringLiteral("di:453")).value(QStringLiteral("values")).toArray(), ints(unitTestInputs()));
        EXPECT_EQ(valueOf(scan, QStringLiteral("coil:305")).value(QStringLiteral("values")).toArray(), ints(coils));
        EXPECT_EQ(valueOf(scan, QStringLiteral("ir:265")).value(QStringLiteral("values")).toArray(), ints({10}));
        EXPECT_EQ(valueOf(scan, QStringLiteral("hr:353")).value(QStringLiteral("values")).toArray(), ints(registers));
        // The input and coil blocks (32 from 0x1C0, 40 from 0x130) are refused and said so once each.
        EXPECT_EQ(count(r.err, "exactly as typed"), 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("refused the block of 32 bits from area 0 address 449")) << r.err.toStdString();
    }
}

// --exact asks for each variable as typed from the start: nothing is refused.
// --block keeps its meaning: 2 bytes of bits, 16 bits, a request.
TEST(PollExact, ExactFromTheStartInRequestsOfTheBlockLength)
{
    TestSlave slave;
    ASSERT_TRUE(slave.started()) << slave.error().toStdString();
    const QStringList variables{QStringLiteral("-a"),       QStringLiteral("17"),     QStringLiteral("-v"),
                                QStringLiteral("di:453:22"), QStringLiteral("--exact"), QStringLiteral("--block"),
                                QStringLiteral("2")};
    const RunResult r = poll(slave.line(QStringLiteral("tcp")) + variables +
                             QStringList{QStringLiteral("--once"), QStringLiteral("--json"), QStringLiteral("--trace")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    EXPECT_EQ(valueOf(scan, QStringLiteral("di:453")).value(QStringLiteral("values")).toArray(), ints(unitTestInputs()));
    EXPECT_EQ(scan.value(QStringLiteral("counters")).toObject().value(QStringLiteral("exceptions")).toInt(), 0);
    EXPECT_EQ(scan.value(QStringLiteral("exchanges")).toInt(), 2);
    EXPECT_TRUE(r.err.contains("tx 11 02 01 C4 00 10 3B 57  exact read of 16 bits from area 0 address 453"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("tx 11 02 01 D4 00 06")) << r.err.toStdString();

    const RunResult plan = poll(slave.line(QStringLiteral("tcp")) + variables + QStringList{QStringLiteral("--plan")});
    ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
    EXPECT_TRUE(plan.out.contains("11 02 01 C4 00 10 3B 57  exact")) << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains("2 blocks")) << plan.out.toStdString();
}

// A slave of 10 coils: coils 9 and 10 are read, coil 11 alone shows the
// exception; the block of coils 9 to 16 that held all three is refused, at
// its first exception (no retry brings a missing point).
TEST(PollExact, TenCoilsNineAndTenReadElevenRefused)
{
    SimProcess sim({QStringLiteral("--coils"), QStringLiteral("10")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                              QStringLiteral("-v"), QStringLiteral("coil:9:2"), QStringLiteral("-v"),
                              QStringLiteral("coil:11:1"), QStringLiteral("--once"), QStringLiteral("--json"),
                              QStringLiteral("--trace")});
    EXPECT_EQ(r.exitCode, 6) << r.err.toStdString(); // a value that was not good
    EXPECT_EQ(r.err.count("tx 01 01 00 08 00 08"), 1) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    // Coil a (the Modbus address) of station 1 is 1 when (a + 1) mod 3 = 0.
    const QJsonObject nine = valueOf(scan, QStringLiteral("coil:9"));
    EXPECT_EQ(nine.value(QStringLiteral("status")).toString(), QStringLiteral("good"));
    EXPECT_EQ(nine.value(QStringLiteral("values")).toArray(), ints({(8 + 1) % 3 == 0, (9 + 1) % 3 == 0}));
    const QJsonObject eleven = valueOf(scan, QStringLiteral("coil:11"));
    EXPECT_EQ(eleven.value(QStringLiteral("status")).toString(), QStringLiteral("exception"));
    EXPECT_EQ(eleven.value(QStringLiteral("exception")).toInt(), 2);
    EXPECT_TRUE(r.err.contains("reading coil:9, coil:11 exactly as typed")) << r.err.toStdString();

    // The same in the table.
    const RunResult table = poll({QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                                  QStringLiteral("-v"), QStringLiteral("coil:9:2"), QStringLiteral("-v"),
                                  QStringLiteral("coil:11:1"), QStringLiteral("--once"), QStringLiteral("-q")});
    const QStringList rows = QString::fromLocal8Bit(table.out).split(QLatin1Char('\n'));
    ASSERT_GE(rows.size(), 4) << table.out.toStdString();
    EXPECT_TRUE(rows.at(1).startsWith(QLatin1String("coil:9 ")) && rows.at(1).contains(QLatin1String("good")));
    EXPECT_TRUE(rows.at(3).startsWith(QLatin1String("coil:11 ")) && rows.at(3).contains(QLatin1String("exception 2")))
        << table.out.toStdString();
}

// Holding registers 5 and 101 of a slave with a hole between them: the one
// 97-register block is refused, each read alone is good.
TEST(PollExact, ARegisterMapWithAHoleIsReadWithoutAnException)
{
    TestSlave slave({QStringLiteral("--holding"), QStringLiteral("0-9,100-109")});
    ASSERT_TRUE(slave.started()) << slave.error().toStdString();
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const RunResult r = poll(slave.line(QStringLiteral("rtu-tcp")) +
                             QStringList{QStringLiteral("-a"), QStringLiteral("17"), QStringLiteral("-v"),
                                         QStringLiteral("hr:5:1"), QStringLiteral("-v"), QStringLiteral("hr:101:2"),
                                         QStringLiteral("--once"), QStringLiteral("--json"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    EXPECT_EQ(valueOf(scan, QStringLiteral("hr:5")).value(QStringLiteral("values")).toArray(), ints({4}));
    EXPECT_EQ(valueOf(scan, QStringLiteral("hr:101")).value(QStringLiteral("values")).toArray(), ints({100, 101}));
    EXPECT_TRUE(r.err.contains("refused the block of 98 words from area 7 address 5")) << r.err.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).endsWith(",4,good,100,good,101,good")) << lines.at(1).toStdString();
}

// With several stations the variables go to the driver as merged runs: a
// run over the hole is refused like a block of one station, its variables
// are read exactly, and the rest is merged again.
TEST(PollExact, SeveralStationsMergedRunOverAHole)
{
    TestSlave slave({QStringLiteral("--holding"), QStringLiteral("0-9,100-109")});
    ASSERT_TRUE(slave.started()) << slave.error().toStdString();
    const RunResult r = poll(slave.line(QStringLiteral("rtu-tcp")) +
                             QStringList{QStringLiteral("-a"), QStringLiteral("17"), QStringLiteral("--multi-station"),
                                         QStringLiteral("-v"), QStringLiteral("hr:5:1"), QStringLiteral("-v"),
                                         QStringLiteral("hr:101:2"), QStringLiteral("-v"), QStringLiteral("hr:6:2"),
                                         QStringLiteral("--once"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject scan = firstScan(r);
    EXPECT_EQ(valueOf(scan, QStringLiteral("hr:5")).value(QStringLiteral("values")).toArray(), ints({4}));
    EXPECT_EQ(valueOf(scan, QStringLiteral("hr:6")).value(QStringLiteral("values")).toArray(), ints({5, 6}));
    EXPECT_EQ(valueOf(scan, QStringLiteral("hr:101")).value(QStringLiteral("values")).toArray(), ints({100, 101}));
    EXPECT_TRUE(r.err.contains("refused the block of 98 words from area 7 address 5")) << r.err.toStdString();
}

// Through Modbus TCP unit 0 is a device's own unit id and answers: it is
// read and written there, and shown as unit 0; on a serial line it stays the
// broadcast, whose reads are refused.
TEST(PollExact, UnitZeroReadAndWrittenThroughModbusTcp)
{
    TestSlave slave({QStringLiteral("--station"), QStringLiteral("0")});
    ASSERT_TRUE(slave.started()) << slave.error().toStdString();
    const RunResult r = poll(slave.line(QStringLiteral("tcp")) +
                             QStringList{QStringLiteral("-a"), QStringLiteral("0"), QStringLiteral("-v"),
                                         QStringLiteral("hr:353:4"), QStringLiteral("--write"),
                                         QStringLiteral("hr:353=11,22,33,44"), QStringLiteral("--once"),
                                         QStringLiteral("--json"), QStringLiteral("--trace")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject value = valueOf(firstScan(r), QStringLiteral("hr:353"));
    EXPECT_EQ(value.value(QStringLiteral("values")).toArray(), ints({11, 22, 33, 44}));
    EXPECT_EQ(value.value(QStringLiteral("station")).toInt(-1), 0);
    EXPECT_FALSE(r.err.contains("broadcast")) << r.err.toStdString();

    const RunResult serial = poll(slave.line(QStringLiteral("serial")) +
                                  QStringList{QStringLiteral("-a"), QStringLiteral("0"), QStringLiteral("-v"),
                                              QStringLiteral("hr:353:4"), QStringLiteral("--once")});
    EXPECT_EQ(serial.exitCode, 2);
    EXPECT_TRUE(serial.err.contains("reads station 0: that is the broadcast address")) << serial.err.toStdString();
}
