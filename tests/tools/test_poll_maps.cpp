// A register map read by qx768-poll against qx768-sim: engineering values
// and units in the table, JSON (raw words kept) and the CSV log, writes in
// engineering units, and a map with faults that stops the run.
#include "support/unit_test_server.h"
#include "tool_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Holding register r of station 1 holds 1000 + r - 1 in the simulator:
// hr:101 is 1100, hr:102 1101.
const QByteArray kMap = "name,table,reference,type,scale,offset,unit,writable,description\n"
                        "temp,hr,101,u16,0.1,-40,degC,yes,\"Supply temperature, after the mixer\"\n"
                        "plain,hr,102,,,,,,\n"
                        "setpoint,hr,103,i16,0.5,,%,yes,\n"
                        "ready,hr,104.2,,,,,,\n";

// GoogleTest builds a new fixture for each test, so each one gets its own temporary directory with
// kMap in it, and nothing a test writes there reaches another. SetUp must have stored the path in
// map before poll() is called.
class MapRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        map = dir.path() + QStringLiteral("/plant.csv");
        QFile f(map);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file object goes out of scope at the end of SetUp, which flushes and closes it, so
        // the program started later by poll() reads the whole map.
        f.write(kMap);
    }
    // Runs qx768-poll with the test's own arguments behind the fixed ones. Prepending puts the
    // last one first, so the command line begins --simulate --map <path>, and the path must be
    // prepended before --map to end up as its value.
    RunResult poll(QStringList arguments)
    {
        arguments.prepend(map);
        arguments.prepend(QStringLiteral("--map"));
        arguments.prepend(QStringLiteral("--simulate"));
        return runProgram(buildPath("qx768-poll"), arguments);
    }
    QTemporaryDir dir;
    QString map;
};

// Finds the entry called name in the first scan of a --json run. QJsonDocument parses a single
// document, so the output is cut at the first line feed.
QJsonObject valueOf(const RunResult &r, const char *name)
{
    const QJsonObject scan = QJsonDocument::fromJson(r.out.left(r.out.indexOf('\n'))).object();
    for (const QJsonValue &v : scan.value(QStringLiteral("values")).toArray())
        if (v.toObject().value(QStringLiteral("name")).toString() == QLatin1String(name))
            return v.toObject();
    // An unknown name or unparsable output ends here too. An empty object contains no keys, so a
    // check that a key is absent proves something only next to a check of the value itself.
    return QJsonObject();
}

TEST_F(MapRun, JsonShowsEngineeringValuesTheRawWordsAndTheUnit)
{
    // hr:104 is the map's bit "ready" and -v's whole word: written whole,
    // then its bit 2 alone, the other bits left as they are.
    const RunResult r = poll({QStringLiteral("-v"), QStringLiteral("hr:104:1"), QStringLiteral("--write"),
                              QStringLiteral("hr:103=50"), QStringLiteral("--write"), QStringLiteral("hr:104=7"),
                              QStringLiteral("--write"), QStringLiteral("hr:104.2=0"), QStringLiteral("--once"),
                              QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject temp = valueOf(r, "temp");
    // The simulator's 1100 goes through scale and offset: 1100 * 0.1 - 40 = 70. The raw word stays
    // beside it unscaled.
    EXPECT_EQ(temp.value(QStringLiteral("values")).toArray(), (QJsonArray{70}));
    EXPECT_EQ(temp.value(QStringLiteral("raw")).toArray(), (QJsonArray{1100}));
    EXPECT_EQ(temp.value(QStringLiteral("unit")).toString(), QStringLiteral("degC"));
    // Written as 50 %: raw 100, shown as 50 again.
    const QJsonObject setpoint = valueOf(r, "setpoint");
    EXPECT_EQ(setpoint.value(QStringLiteral("values")).toArray(), (QJsonArray{50}));
    // The write runs the scaling backwards: 50 / 0.5 = 100, with the blank offset counting as 0.
    // Checking raw as well as the value shows that the scaled number was not itself sent to the
    // register.
    EXPECT_EQ(setpoint.value(QStringLiteral("raw")).toArray(), (QJsonArray{100}));
    const QJsonObject plain = valueOf(r, "plain");
    EXPECT_EQ(plain.value(QStringLiteral("values")).toArray(), (QJsonArray{1101}));
    // A blank unit column leaves the key out of the JSON altogether.
    EXPECT_FALSE(plain.contains(QStringLiteral("unit")));
    // A bit of a register: the bit, and the register it is read from.
    const QJsonObject ready = valueOf(r, "ready");
    // The writes must take effect in the order given: 7 is binary 111, and clearing bit 2 leaves
    // 011, which is 3. In the opposite order the register would end as 7 and the bit as 1.
    EXPECT_EQ(ready.value(QStringLiteral("values")).toArray(), (QJsonArray{0}));
    EXPECT_EQ(ready.value(QStringLiteral("raw")).toArray(), (QJsonArray{3}));
    // A variable of -v shows what it always has: no raw, no unit.
    const QJsonObject typed = valueOf(r, "hr:104");
    EXPECT_EQ(typed.value(QStringLiteral("values")).toArray(), (QJsonArray{3}));
    EXPECT_FALSE(typed.contains(QStringLiteral("raw")));
    EXPECT_FALSE(typed.contains(QStringLiteral("unit")));
}

TEST_F(MapRun, TheTableAndTheCsvLogShowUnits)
{
    const QString csv = dir.path() + QStringLiteral("/log.csv");
    const RunResult r = poll({QStringLiteral("--once"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString table = QString::fromUtf8(r.out);
    // The dot does not match a line feed, so each pattern stays within one row. The line feed at
    // the end pins what closes the row: the unit for temp, the bare number for plain.
    EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("\\ntemp .* 70 degC\\n")))) << table.toStdString();
    EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("\\nplain .* 1101\\n")))) << table.toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Splitting must give at least the header and one row before at(1) may be used.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), "time,temp [degC],temp [degC] status,plain,plain status,setpoint [%],setpoint [%] status,ready,ready status");
    // Only the end of the row is compared, because it starts with the time of the run. Nothing was
    // written here, so the simulator's own words show: setpoint is 1102 * 0.5 = 551, and ready is
    // 1 because 1103 is 0x044F, which has bit 2 set.
    EXPECT_TRUE(lines.at(1).endsWith(",70,good,1101,good,551,good,1,good")) << lines.at(1).toStdString();
}

TEST_F(MapRun, WritesThatCannotBeMadeAreRefusedBeforePolling)
{
    // One case for each kind of refusal: a number whose raw form does not fit the type (99999 /
    // 0.5 = 199998), text that is no number, and a value that a single bit cannot take. With the
    // map alone hr:104 means bit 2, mask 0x0004; the JSON test can write 7 there because its -v
    // adds the whole word.
    const struct {
        const char *write;
        const char *message;
    } cases[] = {
        {"hr:103=99999", "write hr:103: 99999 % is raw 199998 (scale 0.5, offset 0): beyond i16's -32768 to 32767"},
        {"hr:101=hot", "write hr:101: 'hot' is not a number"},
        {"hr:104=2", "write hr:104: '2' is not a bits-0x0004 value"},
    };
    for (const auto &c : cases) {
        // Each case has a run of its own, so that one refusal cannot hide another. --once keeps
        // the run short even if a write were accepted.
        const RunResult r = poll({QStringLiteral("--write"), QLatin1String(c.write), QStringLiteral("--once")});
        EXPECT_EQ(r.exitCode, 2) << c.write;
        EXPECT_TRUE(r.err.contains(c.message)) << c.write << ": " << r.err.toStdString();
    }
}

TEST(PollMaps, AMapWithFaultsIsSaidWholeAndNothingIsPolled)
{
    QTemporaryDir dir;
    const QString map = dir.path() + QStringLiteral("/bad.csv");
    QFile f(map);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("name,table,reference,scale\na,hr,1,x\nb,hr,2,2\nc,hr,99999,\n");
    // Closed by hand because f stays in scope during the run: text still in its buffer would be
    // missing from what the program reads.
    f.close();
    const RunResult r = runProgram(buildPath("qx768-poll"), {QStringLiteral("--simulate"), QStringLiteral("--map"), map,
                                                             QStringLiteral("--once")});
    // Status 3 tells a faulty map from a refused write, which ends with 2.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    const QString err = QString::fromUtf8(r.err);
    EXPECT_TRUE(err.contains(map + QStringLiteral(":2: column 'scale': 'x' is not a number other than 0"))) << err.toStdString();
    EXPECT_TRUE(err.contains(map + QStringLiteral(":4: column 'reference': "))) << err.toStdString();
}

// The example of the man page and docs/register-maps.md: a panel showing
// 21.5 finds the order cdab.
TEST(PollMaps, OrdersShowsEveryOrderOfOneValue)
{
    QTemporaryDir dir;
    const QString memory = dir.path() + QStringLiteral("/flow.mem");
    QFile f(memory);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hr:3@7 = 0, 16812\n"); // 0x0000 0x41AC
    f.close();
    const RunResult r = runProgram(buildPath("qx768-poll"),
                                   {QStringLiteral("--simulate"), QStringLiteral("--sim-memory"), memory, QStringLiteral("-a"),
                                    QStringLiteral("7"), QStringLiteral("--orders"), QStringLiteral("-v"), QStringLiteral("hr:3:2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // With the words 0000 41AC, cdab swaps the words to 41AC0000, which is 21.5 as a float. badc
    // swaps the bytes within each word, giving 0000AC41 = 44097. dcba does both, giving AC410000,
    // whose top bit is set, so that i32 and u32 differ by 2^32.
    EXPECT_TRUE(r.out.startsWith("hr:3 at station 7: registers 0000 41AC\n"
                                 "order  f32            i32          u32\n"
                                 "abcd   2.3559e-41     16812        16812\n"
                                 "cdab   21.5           1101791232   1101791232\n"
                                 "badc   6.1793e-41     44097        44097\n"
                                 "dcba   -2.742695e-12  -1405026304  2889940992\n\n"))
        << r.out.toStdString();
}

} // namespace

// The same against libmodbus's unit-test server, a peer of its own: its
// input register 0x108 (10) and discrete inputs at 0x1C4 (AC DB 35, least
// significant first) through a map, and a setpoint written in engineering
// units to holding register 0x161 and read back.
TEST(PollMapsAgainstLibmodbus, EngineeringValuesBothWays)
{
    if (!UnitTestServer::missingReason().isEmpty())
        GTEST_SKIP() << UnitTestServer::missingReason().toStdString();
    QTemporaryDir dir;
    const QString map = dir.path() + QStringLiteral("/uts.csv");
    QFile f(map);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // References in the map count from 1 and addresses on the wire from 0: 265 is 0x108 + 1, 453
    // is 0x1C4 + 1 and 354 is 0x161 + 1.
    f.write("name,table,reference,count,type,scale,offset,unit\n"
            "supply,ir,265,,u16,0.5,,V\n"
            "inputs,di,453,8,,,,\n"
            "setpoint,hr,354,,i16,0.1,-10,degC\n");
    f.close();
    UnitTestServer server;
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    const RunResult r = runProgram(buildPath("qx768-poll"),
                                   {QStringLiteral("--modbus-tcp"), server.endpoint(), QStringLiteral("--map"), map,
                                    QStringLiteral("--write"), QStringLiteral("hr:354=11.5"), QStringLiteral("--once"),
                                    QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject supply = valueOf(r, "supply");
    EXPECT_EQ(supply.value(QStringLiteral("values")).toArray(), (QJsonArray{5}));
    EXPECT_EQ(supply.value(QStringLiteral("raw")).toArray(), (QJsonArray{10}));
    EXPECT_EQ(supply.value(QStringLiteral("unit")).toString(), QStringLiteral("V"));
    // The first input is the lowest bit: 0xAC is 10101100, which read from the right gives 0, 0,
    // 1, 1, 0, 1, 0, 1.
    EXPECT_EQ(valueOf(r, "inputs").value(QStringLiteral("values")).toArray(), (QJsonArray{0, 0, 1, 1, 0, 1, 0, 1}));
    // (11.5 + 10) / 0.1 = 215 = 0x00D7 on the wire.
    const QJsonObject setpoint = valueOf(r, "setpoint");
    EXPECT_EQ(setpoint.value(QStringLiteral("values")).toArray(), (QJsonArray{11.5}));
    EXPECT_EQ(setpoint.value(QStringLiteral("raw")).toArray(), (QJsonArray{215}));
    const QByteArray printed = server.stop();
    // Either write function will do. Function 6 carries address 0161 and then the value; function
    // 16 puts the quantity 0001 and the byte count 02 between them.
    EXPECT_TRUE(printed.contains("<01><61><00><D7>") || printed.contains("<01><61><00><01><02><00><D7>"))
        << printed.toStdString();
}
