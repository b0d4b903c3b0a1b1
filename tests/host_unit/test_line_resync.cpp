// An RTU line that must never take a late reply for another request's:
// what is kept of the requests a station left unanswered, and the line
// against an in-process slave that answers some requests late, by any
// number of requests, or not at all.
#include "line/outstanding_replies.h"
#include "line/rtu_transport.h"
#include "support/hex.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace host;

namespace {

// Two reads of four registers of station 1 (replies alike but for their
// data), a read of one, and their replies.
const QByteArray kReadA = withCrc("01 03 00 00 00 04");
const QByteArray kReadB = withCrc("01 03 01 2C 00 04");
const QByteArray kReplyA = withCrc("01 03 08 03 E8 03 E9 03 EA 03 EB");
const QByteArray kReplyB = withCrc("01 03 08 05 14 05 15 05 16 05 17");
const QByteArray kExceptionA = withCrc("01 83 02");
constexpr int kReadLength = 13;

} // namespace

TEST(OutstandingReplies, WhatAReplySettles)
{
    struct Step {
        char op;             // s: sent, r: received
        QByteArray bytes;
        bool known, answersLast; // for r
    };
    const struct {
        const char *name;
        std::vector<Step> steps;
        bool collidesB; // a reply to kReadB could be mistaken for one outstanding
    } cases[] = {
        {"in step, answered", {{'s', kReadA, false, false}, {'r', kReplyA, true, true}}, false},
        {"A unanswered: B collides", {{'s', kReadA, false, false}}, true},
        {"A sent twice, one reply: the second may still come", {{'s', kReadA, false, false}, {'s', kReadA, false, false}, {'r', kReplyA, true, true}}, true},
        {"A's reply late in B's wait is not B's",
         {{'s', kReadA, false, false}, {'s', kReadB, false, false}, {'r', kReplyA, true, false}}, false},
        {"B's reply after A's late one settles both",
         {{'s', kReadA, false, false}, {'s', kReadB, false, false}, {'r', kReplyA, true, false}, {'r', kReplyB, true, true}}, false},
        {"an exception of A's function is A's while A is outstanding, not B's",
         {{'s', kReadA, false, false}, {'s', kReadB, false, false}, {'r', kExceptionA, true, false}}, false},
        {"another station's reply answers nothing here",
         {{'s', kReadA, false, false}, {'r', withCrc("02 03 08 03 E8 03 E9 03 EA 03 EB"), false, false}}, true},
        {"a reply of a length nobody asked for answers nothing",
         {{'s', kReadA, false, false}, {'r', withCrc("01 03 02 03 E8"), false, false}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OutstandingReplies o;
        qint64 now = 0;
        for (const Step &s : c.steps) {
            now += 1000000;
            if (s.op == 's') {
                o.sent(s.bytes, kReadLength, now);
                continue;
            }
            const OutstandingReplies::Match m = o.received(s.bytes, now);
            EXPECT_EQ(m.known, s.known) << toHex(s.bytes);
            EXPECT_EQ(m.answersLast, s.answersLast) << toHex(s.bytes);
        }
        EXPECT_EQ(o.collides(kReadB, kReadLength), c.collidesB);
    }
}

// The probe reads the next frame's table from its first element, as few as
// make its reply unlike every one outstanding and the next frame's.
TEST(OutstandingReplies, TheProbeIsUnlikeEveryReplyOutstanding)
{
    const struct {
        const char *name;
        std::vector<QByteArray> sent; // unanswered, each awaiting the reply length of its read
        QByteArray next;
        int nextLength;
        QByteArray probe;
    } cases[] = {
        {"one register", {kReadA}, kReadB, kReadLength, withCrc("01 03 01 2C 00 01")},
        {"one register is outstanding too: two", {kReadA, withCrc("01 03 01 2C 00 01")}, kReadB, kReadLength,
         withCrc("01 03 01 2C 00 02")},
        {"coils: a reply of another byte count", {withCrc("01 01 00 00 00 08")}, withCrc("01 01 00 10 00 08"), 6,
         withCrc("01 01 00 10 00 09")},
        {"a register write: a read of it", {withCrc("01 10 00 05 00 01 02 00 01")},
         withCrc("01 10 00 05 00 01 02 00 02"), 8, withCrc("01 03 00 05 00 01")},
        {"a coil write: a read of it", {withCrc("01 0F 00 05 00 02 01 03")}, withCrc("01 0F 00 05 00 02 01 00"), 8,
         withCrc("01 01 00 05 00 01")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OutstandingReplies o;
        for (const QByteArray &s : c.sent) {
            const int f = static_cast<quint8>(s.at(1));
            const int count = static_cast<quint8>(s.at(4)) << 8 | static_cast<quint8>(s.at(5));
            const int length = f == 1 || f == 2 ? 5 + (count + 7) / 8 : f <= 4 ? 5 + 2 * count : 8;
            o.sent(s, length, 0);
        }
        ASSERT_TRUE(o.collides(c.next, c.nextLength));
        int probeLength = 0;
        EXPECT_EQ(o.probeFor(c.next, c.nextLength, probeLength), c.probe);
    }
}

namespace {

// An RTU line to an in-process slave: each request written is answered,
// or not, by `answer`, and the reply becomes readable `lag` requests later
// (0: at once). Waiting costs no time: a wait for bytes that are not there
// ends at once, as a timeout.
class LaggingLine : public RtuTransport {
public:
    using Answer = std::function<QByteArray(const QByteArray &request, int index)>;
    LaggingLine(int lagRequests, Answer a) : RtuTransport(settingsOf()), lag(lagRequests), answer(std::move(a))
    {
        QString error, note;
        open(error, note);
    }
    bool open(QString &, QString &) override
    {
        opened();
        return true;
    }
    void close() override {}
    bool lost(QString &) const override { return false; }
    QString describe() const override { return QStringLiteral("lagging slave"); }
    int positiveWaits = 0; // waits for bytes that were not there yet

protected:
    bool isOpen() const override { return true; }
    qint64 readable() override { return input.size(); }
    bool waitReadable(int ms) override
    {
        if (input.isEmpty() && ms > 0)
            ++positiveWaits;
        return !input.isEmpty();
    }
    QByteArray readRaw(qint64 most) override
    {
        const QByteArray b = input.left(static_cast<int>(most));
        input.remove(0, b.size());
        return b;
    }
    void writeRaw(const QByteArray &bytes, int) override
    {
        replies.push_back(answer(bytes, written++));
        while (static_cast<int>(replies.size()) > lag) {
            input += replies.front();
            replies.pop_front();
        }
    }

private:
    static LineSettings settingsOf()
    {
        LineSettings s;
        s.baud = 115200;
        s.responseTimeoutMs = 50;
        s.charTimeoutMs = 5;
        return s;
    }
    int lag;
    Answer answer;
    int written = 0;
    std::deque<QByteArray> replies;
    QByteArray input;
};

// Holding register a of the slave holds 1000 + a; a write is echoed.
QByteArray slaveReply(const QByteArray &request)
{
    const int f = static_cast<quint8>(request.at(1));
    const int address = static_cast<quint8>(request.at(2)) << 8 | static_cast<quint8>(request.at(3));
    const int count = static_cast<quint8>(request.at(4)) << 8 | static_cast<quint8>(request.at(5));
    if (f != 3)
        return withCrc(request.left(6));
    QByteArray text = request.left(2).toHex() + QByteArray::number(2 * count, 16).rightJustified(2, '0');
    for (int k = 0; k < count; ++k)
        text += QByteArray::number(1000 + address + k, 16).rightJustified(4, '0');
    return withCrc(text.constData());
}

// The reply is what a driver takes as good for `request`: right length,
// CRC, station, function and byte count.
bool takenAsGood(const QByteArray &request, int replyLength, const QByteArray &reply)
{
    return reply.size() == replyLength && OutstandingReplies::crcRight(reply) &&
           OutstandingReplies::sameShape(request, replyLength, reply) && (static_cast<quint8>(reply.at(1)) & 0x80) == 0;
}

} // namespace

// However many requests late the slave answers, and whichever it leaves
// unanswered, a reply taken as good holds the values of its own request;
// and the line still gets good replies through.
TEST(RtuLineResync, ALateReplyIsNeverTakenForAnothersAtAnyLag)
{
    const struct {
        const char *name;
        int lag;
        int dropEvery; // every n-th request gets no reply (0: none)
        bool through;  // some good replies come through (not when no try of a request sees its own)
    } cases[] = {
        {"in step", 0, 0, true},
        {"one request late", 1, 0, true},
        {"two requests late", 2, 0, true},
        {"five requests late", 5, 0, false},
        {"one late, every third unanswered", 1, 3, true},
        {"in step, every fourth unanswered", 0, 4, true},
    };
    // Two blocks alike but for their address, a short read and a write, in
    // turn, each tried again after a failed reply as the driver does.
    const QByteArray requests[] = {kReadA, kReadB, withCrc("01 03 00 64 00 01"), withCrc("01 06 00 05 00 07")};
    const int lengths[] = {kReadLength, kReadLength, 7, 8};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LaggingLine line(c.lag, [&](const QByteArray &request, int index) {
            return c.dropEvery > 0 && index % c.dropEvery == c.dropEvery - 1 ? QByteArray() : slaveReply(request);
        });
        int good = 0;
        for (int turn = 0; turn < 120; ++turn) {
            const int k = (turn / 3) % 4; // three tries of each
            const QByteArray &request = requests[k];
            if (!line.resync(request, lengths[k]))
                continue;
            const Reply reply = line.exchange(request, lengths[k]);
            if (!takenAsGood(request, lengths[k], reply.bytes))
                continue;
            ++good;
            EXPECT_EQ(reply.bytes, slaveReply(request)) << "turn " << turn << ": " << toHex(request);
        }
        if (c.through) {
            EXPECT_GT(good, 0);
        }
    }
}

// After a timeout the line listens for the late reply only at a station
// that has answered before: one that never did has none worth a guard.
TEST(RtuLineResync, NoGuardForAStationThatNeverAnswered)
{
    bool alive = false;
    LaggingLine line(0, [&](const QByteArray &request, int) { return alive ? slaveReply(request) : QByteArray(); });
    const auto waitsOfAResync = [&] {
        line.exchange(kReadA, kReadLength); // a timeout
        const int before = line.positiveWaits;
        line.resync(kReadA, kReadLength);
        return line.positiveWaits - before;
    };
    EXPECT_EQ(waitsOfAResync(), 0);
    alive = true;
    line.exchange(kReadA, kReadLength);
    alive = false;
    EXPECT_GT(waitsOfAResync(), 0);
}

// A request the slave lost leaves the line in doubt: the next one of its
// shape is preceded by a probe, whose reply puts the line in step, so that
// its own reply is taken at once (and not dropped as the lost one's).
TEST(RtuLineResync, AProbeAfterALostRequestLetsTheNextReplyThrough)
{
    LaggingLine line(0, [](const QByteArray &request, int index) {
        return index == 0 ? QByteArray() : slaveReply(request);
    });
    EXPECT_TRUE(line.exchange(kReadA, kReadLength).bytes.isEmpty());
    ASSERT_TRUE(line.resync(kReadB, kReadLength));
    EXPECT_EQ(line.exchange(kReadB, kReadLength).bytes, kReplyB);
}
