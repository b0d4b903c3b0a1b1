// libmodbus's unit-test server through its helper, as the other tests meet
// it: its answers over one connection, and the port free for the next test.
#include "support/hex.h"
#include "support/unit_test_server.h"
#include "tool_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// One Modbus TCP exchange: `pdu` (unit 0x11 and the function onwards) out
// under transaction id `id`, the reply's bytes after the MBAP header back.
QByteArray exchange(QTcpSocket &socket, quint16 id, const QByteArray &pdu)
{
    QByteArray frame;
    frame.append(char(id >> 8)).append(char(id & 0xFF)).append('\0').append('\0');
    frame.append(char(pdu.size() >> 8)).append(char(pdu.size() & 0xFF)).append(pdu);
    socket.write(frame);
    socket.waitForBytesWritten(2000);
    QByteArray reply;
    while (socket.waitForReadyRead(2000)) {
        reply += socket.readAll();
        if (reply.size() >= 6 && reply.size() >= 6 + (quint8(reply[4]) << 8 | quint8(reply[5])))
            break;
    }
    return reply.size() >= 6 ? reply.mid(6) : reply;
}

TEST(UnitTestServer, AnswersFromItsTablesOverOneConnectionThenEnds)
{
    if (!UnitTestServer::missingReason().isEmpty())
        GTEST_SKIP() << UnitTestServer::missingReason().toStdString();
    struct Case {
        const char *name;
        const char *request;
        const char *reply;
    };
    const Case cases[] = {
        {"report server id", "11 11", "11 11 0A B4 FF 4C 4D 42 33 2E 31 2E 36"},
        {"its 37 coils, zero until written", "11 01 01 30 00 25", "11 01 05 00 00 00 00 00"},
        {"its input register", "11 04 01 08 00 01", "11 04 02 00 0A"},
        {"outside its tables", "11 03 02 00 00 01", "11 83 02"},
        {"its busy trap", "11 03 01 70 00 01", "11 83 06"},
        {"any unit id", "05 02 01 C4 00 16", "05 02 03 AC DB 35"},
    };
    UnitTestServer server;
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), UnitTestServer::port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    quint16 id = 1;
    for (const Case &c : cases)
        EXPECT_EQ(toHex(exchange(socket, id++, hex(c.request))), toHex(hex(c.reply))) << c.name;
    socket.disconnectFromHost();
    const QByteArray printed = server.stop();
    EXPECT_TRUE(printed.contains("<00><01><00><00><00><02><11><11>")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Quit the loop")) << "it ended by itself once the client left";

    // The next test's server gets the port at once.
    UnitTestServer next;
    EXPECT_TRUE(next.started()) << next.error().toStdString();
}

// qx768-poll against a server of its own for each run (it serves one
// connection); the JSON it printed.
QJsonValue pollServer(const QStringList &arguments, const char *key, int expectedStatus = 0)
{
    UnitTestServer server;
    EXPECT_TRUE(server.started()) << server.error().toStdString();
    const RunResult r = runProgram(buildPath("qx768-poll"),
                                   QStringList{QStringLiteral("--modbus-tcp"), server.endpoint(), QStringLiteral("--json")} +
                                       arguments,
                                   60000);
    EXPECT_EQ(r.exitCode, expectedStatus) << r.err.toStdString() << r.out.toStdString();
    return QJsonDocument::fromJson(r.out).object().value(QLatin1String(key));
}

TEST(PollAgainstUnitTestServer, ReportServerIdIsLibmodbusOwn)
{
    if (!UnitTestServer::missingReason().isEmpty())
        GTEST_SKIP() << UnitTestServer::missingReason().toStdString();
    const QJsonObject id = pollServer({QStringLiteral("-u"), QStringLiteral("-a"), QStringLiteral("17")}, "report_id")
                               .toArray()
                               .at(0)
                               .toObject();
    EXPECT_EQ(id.value(QStringLiteral("server_id")).toInt(), 0xB4);
    EXPECT_TRUE(id.value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(id.value(QStringLiteral("additional_text")).toString().startsWith(QStringLiteral("LMB3.")))
        << id.value(QStringLiteral("additional_text")).toString().toStdString();
}

// Its tables start at odd addresses and address 0 is refused: the probe
// searches from the variables named, and finds each table's bounds.
TEST(PollAgainstUnitTestServer, ProbeFindsItsTablesAndItsMissingIdentification)
{
    if (!UnitTestServer::missingReason().isEmpty())
        GTEST_SKIP() << UnitTestServer::missingReason().toStdString();
    const QJsonArray probe = pollServer({QStringLiteral("--probe"), QStringLiteral("-v"), QStringLiteral("coil:305:1"),
                                         QStringLiteral("-v"), QStringLiteral("di:453:1"), QStringLiteral("-v"),
                                         QStringLiteral("hr:353:1"), QStringLiteral("-v"), QStringLiteral("ir:265:1")},
                                        "probe")
                                 .toArray();
    QMap<int, QJsonObject> functions;
    for (const QJsonValue &f : probe.at(0)[QStringLiteral("functions")].toArray())
        functions[f[QStringLiteral("function")].toInt()] = f.toObject();
    // unit-test.h: 37 coils at 0x130, 22 inputs at 0x1C4, 32 holding
    // registers at 0x160, one input register at 0x108.
    const struct {
        int function, first, last;
    } tables[] = {{1, 0x130, 0x130 + 36}, {2, 0x1C4, 0x1C4 + 21}, {3, 0x160, 0x160 + 31}, {4, 0x108, 0x108}};
    for (const auto &t : tables) {
        const QJsonArray ranges = functions[t.function].value(QStringLiteral("ranges")).toArray();
        ASSERT_EQ(ranges.size(), 1) << t.function;
        EXPECT_EQ(ranges.at(0)[QStringLiteral("first")].toInt(), t.first) << t.function;
        EXPECT_EQ(ranges.at(0)[QStringLiteral("last")].toInt(), t.last) << t.function;
        EXPECT_EQ(functions[t.function].value(QStringLiteral("exception")).toInt(), 2) << "address 0";
    }
    EXPECT_EQ(functions[43].value(QStringLiteral("answer")).toString(), QStringLiteral("no"));
    EXPECT_EQ(functions[17].value(QStringLiteral("answer")).toString(), QStringLiteral("yes"));
}

// Its trap at two registers from 0x160 answers one: each unit id (Modbus
// TCP reaches any) is there, with a reply of the wrong length.
TEST(PollAgainstUnitTestServer, ScanOfUnitIdsShowsAWrongLengthAsAnAnswer)
{
    if (!UnitTestServer::missingReason().isEmpty())
        GTEST_SKIP() << UnitTestServer::missingReason().toStdString();
    const QJsonArray stations =
        pollServer({QStringLiteral("--scan"), QStringLiteral("1-3"), QStringLiteral("-v"), QStringLiteral("hr:353:2")},
                   "scan")
            .toObject()
            .value(QStringLiteral("stations"))
            .toArray();
    ASSERT_EQ(stations.size(), 3);
    for (const QJsonValue &s : stations)
        EXPECT_EQ(s[QStringLiteral("status")].toString(), QStringLiteral("wrong_length"));
}

} // namespace
