// libmodbus's unit-test server through its helper, as the other tests meet
// it: its answers over one connection, and the port free for the next test.
#include "support/hex.h"
#include "support/unit_test_server.h"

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

} // namespace
