// One exchange with a scripted Modbus TCP peer on a loopback socket: what
// the host sends, and the RTU reply it makes of what the peer answers.
#include "line/modbus_tcp_transport.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace host;

namespace {

// A peer that accepts one connection, reads one request and answers with
// its pieces, pausing `pauseMs` between them.
class ScriptedPeer {
public:
    ScriptedPeer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t n = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~ScriptedPeer()
    {
        if (worker.joinable())
            worker.join();
        if (peer >= 0)
            ::close(peer);
        ::close(listener);
    }

    void serve(std::vector<QByteArray> pieces, int pauseMs, QByteArray before = QByteArray())
    {
        worker = std::thread([this, pieces, pauseMs, before] {
            peer = ::accept(listener, nullptr, nullptr);
            if (!before.isEmpty())
                ::send(peer, before.constData(), static_cast<size_t>(before.size()), 0);
            staleSent.set_value();
            char buffer[300];
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got > 0)
                request = QByteArray(buffer, static_cast<int>(got));
            for (const QByteArray &p : pieces) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                ::send(peer, p.constData(), static_cast<size_t>(p.size()), 0);
            }
        });
    }

    quint16 port = 0;
    QByteArray request;
    std::thread worker;
    std::promise<void> staleSent;

private:
    int listener = -1;
    int peer = -1;
};

struct LinkCase {
    const char *name;
    const char *rtu;
    int replyLength;
    const char *stale;                // sent by the peer before the request
    std::vector<const char *> pieces; // the peer's answer
    const char *request;              // what the peer receives
    const char *reply;                // what the driver gets
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

const LinkCase kLinks[] = {
    {"read_in_one_piece", "01 03 00 64 00 02 85 D4", 9, "", {"00 01 00 00 00 07 01 03 04 00 0A 00 0B"},
     "00 01 00 00 00 06 01 03 00 64 00 02", "01 03 04 00 0A 00 0B 9B F6"},
    {"read_in_three_pieces", "01 03 00 64 00 02 85 D4", 9, "", {"00 01 00", "00 00 07 01 03", "04 00 0A 00 0B"},
     "00 01 00 00 00 06 01 03 00 64 00 02", "01 03 04 00 0A 00 0B 9B F6"},
    {"exception", "01 03 00 64 00 02 85 D4", 9, "", {"00 01 00 00 00 03 01 83 02"},
     "00 01 00 00 00 06 01 03 00 64 00 02", "01 83 02 C0 F1"},
    {"late_reply_of_another_transaction", "01 03 00 64 00 02 85 D4", 9, "",
     {"00 09 00 00 00 07 01 03 04 00 0A 00 0B"}, "00 01 00 00 00 06 01 03 00 64 00 02",
     "01 03 04 00 0A 00 0B 64 09"},
    {"stale_bytes_are_dropped", "01 03 00 64 00 02 85 D4", 9, "00 00 00 00 00 07 01 03 04 FF FF FF FF",
     {"00 01 00 00 00 07 01 03 04 00 0A 00 0B"}, "00 01 00 00 00 06 01 03 00 64 00 02",
     "01 03 04 00 0A 00 0B 9B F6"},
    {"reads_no_further_than_the_header_says", "01 03 00 64 00 02 85 D4", 9, "",
     {"00 01 00 00 00 07 01 03 04 00 0A 00 0B 00 02 00 00"}, "00 01 00 00 00 06 01 03 00 64 00 02",
     "01 03 04 00 0A 00 0B 9B F6"},
    {"unframable_header", "01 03 00 64 00 02 85 D4", 9, "", {"00 01 00 00 01 00 01 03 04"},
     "00 01 00 00 00 06 01 03 00 64 00 02", "01 81 7F"},
    {"no_answer", "01 03 00 64 00 02 85 D4", 9, "", {}, "00 01 00 00 00 06 01 03 00 64 00 02", ""},
    {"cut_short", "01 03 00 64 00 02 85 D4", 9, "", {"00 01 00 00 00 07 01 03 04 00"},
     "00 01 00 00 00 06 01 03 00 64 00 02", "01 03 04 00 0C E7"},
    {"broadcast_waits_for_nothing", "00 06 00 64 12 34 C4 B3", 0, "", {}, "00 01 00 00 00 06 00 06 00 64 12 34", ""},
};

LineSettings gateway(quint16 port, int responseTimeoutMs)
{
    LineSettings s;
    s.tcpHost = QStringLiteral("127.0.0.1");
    s.tcpPort = port;
    s.modbusTcp = true;
    s.responseTimeoutMs = responseTimeoutMs;
    return s;
}

class Link : public testing::TestWithParam<LinkCase> {};

TEST_P(Link, OneExchange)
{
    const LinkCase &c = GetParam();
    ScriptedPeer peer;
    std::vector<QByteArray> pieces;
    for (const char *p : c.pieces)
        pieces.push_back(hex(p));
    peer.serve(pieces, 30, hex(c.stale));

    ModbusTcpTransport link(gateway(peer.port, 400));
    QString error, note;
    ASSERT_TRUE(link.open(error, note)) << qPrintable(error);
    // The stale bytes are on the loopback before the exchange starts.
    peer.staleSent.get_future().wait();
    const Reply reply = link.exchange(hex(c.rtu), c.replyLength);
    EXPECT_EQ(reply.bytes, hex(c.reply));
    EXPECT_EQ(link.lastTransaction(), 1);
    peer.worker.join();
    EXPECT_EQ(peer.request, hex(c.request));
}

INSTANTIATE_TEST_SUITE_P(Peer, Link, testing::ValuesIn(kLinks),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Link, AFrameThatIsNoRtuFrameIsNotSent)
{
    ScriptedPeer peer;
    peer.serve({}, 0);
    ModbusTcpTransport link(gateway(peer.port, 100));
    QString error, note;
    ASSERT_TRUE(link.open(error, note)) << qPrintable(error);
    EXPECT_EQ(link.exchange(hex("16 00 00 01 01 00 07"), 25).bytes, QByteArray());
    EXPECT_EQ(link.lastTransaction(), 0);
    link.close(); // the peer's read ends with nothing
    peer.worker.join();
    EXPECT_EQ(peer.request, QByteArray());
}

// What crossed the line, in order, as a tap sees it.
struct RecordingTap : LineTap {
    void crossed(Direction direction, const QByteArray &bytes, qint64 wireNs) override
    {
        seen.push_back({direction, bytes});
        EXPECT_GE(wireNs, lastNs);
        lastNs = wireNs;
    }
    std::vector<std::pair<Direction, QByteArray>> seen;
    qint64 lastNs = 0;
};

TEST(Link, TheTapSeesTheBytesOnTheWireAndAWholeReplyInOneRead)
{
    ScriptedPeer peer;
    peer.serve({hex("00 01 00 00 00 07 01 03 04 00 0A 00 0B")}, 30);
    ModbusTcpTransport link(gateway(peer.port, 2000));
    RecordingTap tap;
    link.setTap(&tap);
    QString error, note;
    ASSERT_TRUE(link.open(error, note)) << qPrintable(error);
    peer.staleSent.get_future().wait();
    EXPECT_EQ(link.exchange(hex("01 03 00 64 00 02 85 D4"), 9).bytes, hex("01 03 04 00 0A 00 0B 9B F6"));
    peer.worker.join();
    ASSERT_EQ(tap.seen.size(), 2u);
    EXPECT_EQ(tap.seen[0].first, Direction::Sent);
    EXPECT_EQ(tap.seen[0].second, hex("00 01 00 00 00 06 01 03 00 64 00 02"));
    EXPECT_EQ(tap.seen[1].first, Direction::Received);
    EXPECT_EQ(tap.seen[1].second, hex("00 01 00 00 00 07 01 03 04 00 0A 00 0B"));
}

TEST(Link, ALateReplyIsReadAndDroppedForTheGuardTime)
{
    ScriptedPeer peer;
    peer.serve({hex("00 01 00 00 00 07 01 03 04 00 0A 00 0B")}, 300);
    ModbusTcpTransport link(gateway(peer.port, 50));
    QString error, note;
    ASSERT_TRUE(link.open(error, note)) << qPrintable(error);
    EXPECT_EQ(link.exchange(hex("01 03 00 64 00 02 85 D4"), 9).bytes, QByteArray());
    EXPECT_EQ(link.discardFor(1500), hex("00 01 00 00 00 07 01 03 04 00 0A 00 0B"));
    peer.worker.join();
}

} // namespace
