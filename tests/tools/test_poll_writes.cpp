// qx768-poll's writes against the simulator: several coils or registers in
// one frame, the functions --write-function forces, and bits inside a
// register changed without touching the others.
#include "tool_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

RunResult poll(const QStringList &arguments)
{
    return runProgram(buildPath("qx768-poll"), QStringList{QStringLiteral("--timeout"), QStringLiteral("5000")} + arguments,
                      60000);
}

QJsonArray valuesOf(const RunResult &r, const QString &name)
{
    const QJsonObject scan = QJsonDocument::fromJson(r.out.left(r.out.indexOf('\n'))).object();
    for (const QJsonValue &v : scan.value(QStringLiteral("values")).toArray())
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject().value(QStringLiteral("values")).toArray();
    return {};
}

// Requests in the trace that begin with `prefix` ("01 0F").
int sent(const RunResult &r, const char *prefix)
{
    return r.err.count(QByteArray(" tx ") + prefix + ' ');
}

struct Written {
    QString option;   // --write's value
    QJsonArray values; // read back
};

// n values from `first`, each 0 or 1 when `bits`.
Written pattern(const QString &address, int n, bool bits)
{
    Written w;
    QStringList typed;
    for (int i = 0; i < n; ++i) {
        const int v = bits ? (i % 3 == 1 ? 1 : 0) : 100 + i;
        typed << QString::number(v);
        w.values.append(v);
    }
    w.option = address + QLatin1Char('=') + typed.join(QLatin1Char(','));
    return w;
}

} // namespace

// What goes on the wire for a write of several elements, or of one in a
// forced function; each read back as written.
TEST(PollWrites, ElementsGoInAsFewFramesAsTheFunctionCarries)
{
    struct Case {
        const char *name;
        QString variable; // -v, named as the write's address
        Written write;
        QStringList options;
        std::vector<std::pair<const char *, int>> frames; // request prefix, how many
    } cases[] = {
        {"37 coils in one frame", QStringLiteral("coil:305:37"), pattern(QStringLiteral("coil:305"), 37, true), {},
         {{"01 0F 01 30 00 25 05", 1}, {"01 05", 0}}},
        {"37 coils forced to one frame each", QStringLiteral("coil:305:37"), pattern(QStringLiteral("coil:305"), 37, true),
         {QStringLiteral("--write-function"), QStringLiteral("5")},
         {{"01 05 01 30", 1}, {"01 05 01 54", 1}, {"01 05", 37}, {"01 0F", 0}}},
        {"200 registers in two frames, full ones at --block 125", QStringLiteral("hr:1:200"),
         pattern(QStringLiteral("hr:1"), 200, false), {QStringLiteral("--block"), QStringLiteral("125")},
         {{"01 10 00 00 00 7B F6", 1}, {"01 10 00 7B 00 4D 9A", 1}, {"01 06", 0}}},
        {"200 registers at the default --block of 100", QStringLiteral("hr:1:200"),
         pattern(QStringLiteral("hr:1"), 200, false), {},
         {{"01 10 00 00 00 64 C8", 1}, {"01 10 00 64 00 64 C8", 1}, {"01 06", 0}}},
        {"one register forced to 16", QStringLiteral("hr:5:1"), pattern(QStringLiteral("hr:5"), 1, false),
         {QStringLiteral("--write-function"), QStringLiteral("16")},
         {{"01 10 00 04 00 01 02 00 64", 1}, {"01 06", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = poll(QStringList{QStringLiteral("--simulate"), QStringLiteral("-v"), c.variable,
                                             QStringLiteral("--write"), c.write.option, QStringLiteral("--once"),
                                             QStringLiteral("--json"), QStringLiteral("--trace")} +
                                 c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        for (const auto &frame : c.frames)
            EXPECT_EQ(sent(r, frame.first), frame.second) << frame.first << "\n" << r.err.toStdString();
        EXPECT_EQ(valuesOf(r, c.variable.section(QLatin1Char(':'), 0, 1)), c.write.values);
    }
}

// A bit inside a register: by a mask write, or (forced to 6) read and
// written back, said once; the register's other bits stay as they were.
TEST(PollWrites, BitsInsideARegisterLeaveTheOthers)
{
    // The simulator's holding register 10 of station 1 holds 1009 (0x03F1).
    struct Case {
        const char *name;
        QStringList options;
        std::vector<std::pair<const char *, int>> frames;
        int saidModify;
    } cases[] = {
        {"mask write", {}, {{"01 16 00 09 FF FD 00 02", 1}, {"01 16 00 09 FF FE 00 00", 1}, {"01 06", 0}}, 0},
        {"read-modify-write", {QStringLiteral("--write-function"), QStringLiteral("6")},
         {{"01 16", 0}, {"01 06 00 09 03 F3", 1}, {"01 06 00 09 03 F2", 1}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = poll(QStringList{QStringLiteral("--simulate"), QStringLiteral("-v"), QStringLiteral("hr:10:1"),
                                             QStringLiteral("--write"), QStringLiteral("hr:10.1=1"), QStringLiteral("--write"),
                                             QStringLiteral("hr:10.0=0"), QStringLiteral("--once"), QStringLiteral("--json"),
                                             QStringLiteral("--trace")} +
                                 c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        for (const auto &frame : c.frames)
            EXPECT_EQ(sent(r, frame.first), frame.second) << frame.first << "\n" << r.err.toStdString();
        EXPECT_EQ(r.err.count("(a read-modify-write)"), c.saidModify) << r.err.toStdString();
        EXPECT_EQ(valuesOf(r, QStringLiteral("hr:10")), (QJsonArray{0x03F2}));
    }
}

// A device without function 6 or 22: the write goes again in 16, or as a
// read-modify-write, said once, and the run's next write goes that way at
// once; the register's other bits stay as they were.
TEST(PollWrites, AFunctionTheDeviceRefusesIsReplacedForTheRun)
{
    struct Case {
        const char *name;
        const char *refused;
        QStringList writes;
        std::vector<std::pair<const char *, int>> frames;
        const char *said; // once
        QJsonArray back;  // holding registers 6 and 7, 1005 and 1006 at first
    } cases[] = {
        {"no function 6", "6", {QStringLiteral("hr:6=77"), QStringLiteral("hr:7=78")},
         {{"01 06 00 05 00 4D", 1}, {"01 10 00 05 00 01 02 00 4D", 1}, {"01 10 00 06 00 01 02 00 4E", 1}, {"01 06 00 06", 0}},
         "station 1 refuses function 6 (write single register) with exception 1 (illegal function)",
         {77, 78}},
        {"no function 22", "22", {QStringLiteral("hr:6.1=1"), QStringLiteral("hr:6.0=0")},
         {{"01 16", 1}, {"01 03 00 05 00 01", 2}, {"01 06 00 05 03 EF", 1}, {"01 06 00 05 03 EE", 1}},
         "station 1 refuses function 22 (mask write register) with exception 1 (illegal function)",
         {0x03EE, 1006}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim({QStringLiteral("--refuse-function"), QLatin1String(c.refused)});
        ASSERT_TRUE(sim.started());
        QStringList args{QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none"),
                         QStringLiteral("-v"), QStringLiteral("hr:6:2"), QStringLiteral("--once"),
                         QStringLiteral("--json"), QStringLiteral("--trace")};
        for (const QString &w : c.writes)
            args << QStringLiteral("--write") << w;
        const RunResult r = poll(args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        for (const auto &frame : c.frames)
            EXPECT_EQ(sent(r, frame.first), frame.second) << frame.first << "\n" << r.err.toStdString();
        EXPECT_EQ(r.err.count(c.said), 1) << r.err.toStdString();
        EXPECT_EQ(valuesOf(r, QStringLiteral("hr:6")), c.back);
    }
}
