// qx768-poll's writes against libmodbus's own unit-test server, which
// refuses a single-coil write at 0x132 by design: its
// 37 coils from 0x130 are written in one frame, or not at all one by one.
#include "support/unit_test_server.h"
#include "tool_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QJsonArray coilsRead(const RunResult &r)
{
    const QJsonObject scan = QJsonDocument::fromJson(r.out.left(r.out.indexOf('\n'))).object();
    return scan.value(QStringLiteral("values")).toArray().at(0).toObject().value(QStringLiteral("values")).toArray();
}

} // namespace

TEST(WritesUnitTestServer, ItsThirtySevenCoilsGoInOneFrame)
{
    if (!UnitTestServer::missingReason().isEmpty())
        GTEST_SKIP() << UnitTestServer::missingReason().toStdString();
    QStringList typed;
    QJsonArray written;
    for (int i = 0; i < 37; ++i) {
        typed << QString::number(i % 4 == 1 ? 1 : 0);
        written.append(i % 4 == 1 ? 1 : 0);
    }
    struct Case {
        const char *name;
        QStringList options;
        int exitCode;
        const char *said; // on standard error
    } cases[] = {
        {"in one frame", {}, 0, " tx 11 0F 01 30 00 25 05 22 22 22 22 02 "},
        // Coils 305 and 306 are written, 307 (0x132) is refused and the rest never sent.
        {"one frame a coil", {QStringLiteral("--write-function"), QStringLiteral("5")}, 6,
         "(bits 307..341 of area 1, station 17) did not reach the PLC: given up: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UnitTestServer server;
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        const RunResult r = runProgram(
            buildPath("qx768-poll"),
            QStringList{QStringLiteral("--modbus-tcp"), server.endpoint(), QStringLiteral("-a"), QStringLiteral("17"),
                        QStringLiteral("--exact"), QStringLiteral("-v"), QStringLiteral("coil:305:37"),
                        QStringLiteral("--write"), QStringLiteral("coil:305=") + typed.join(QLatin1Char(',')),
                        QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("--once"),
                        QStringLiteral("--json"), QStringLiteral("--trace")} +
                c.options,
            60000);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(coilsRead(r), written);
        }
    }
}
