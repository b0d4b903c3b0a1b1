// What may still be answered on a Modbus RTU line. An RTU reply names no
// request: once a request has gone unanswered its reply may come at any
// time, and a reply alike in station, function and byte count (or, for a
// write, in its echo) would pass for the reply to any later request of that
// shape. So each station's unanswered requests are kept in the order they
// were sent, until a reply proves them answered or lost: a slave answers in
// the order it was asked, so a reply to one request settles every request
// before it.
//
// Before a request goes out, `collides` says whether a reply to it could be
// mistaken for one still outstanding (another request of its shape); the
// line then first sends `probeFor`'s request, whose reply has a shape no
// outstanding request has, and waits for it. Only a reply that `received`
// attributes to the request sent last is taken for its reply; one of
// another outstanding request is late.
#ifndef QX768_HOST_OUTSTANDING_REPLIES_H
#define QX768_HOST_OUTSTANDING_REPLIES_H

#include <QByteArray>
#include <QSet>
#include <QVector>

#include <array>
#include <deque>

namespace host {

class OutstandingReplies {
public:
    // What a reply received was.
    struct Match {
        bool known = false;     // it answers a request outstanding (or an earlier, forgotten one)
        bool answersLast = false; // it is the reply to the request sent last (or to an identical one)
        int station = -1;       // the station of the request it answers
        // How long the station took: from the sending of the earliest
        // request it may answer, or from its reply before when that came later.
        qint64 latencyNs = 0;
    };

    // The length of the Modbus RTU reply whose first bytes are `head`: 0
    // while more bytes are needed to tell, -1 when the function code has no
    // reply length known here.
    static int frameLength(const QByteArray &head);
    // True when `frame` ends in the CRC of the bytes before it.
    static bool crcRight(const QByteArray &frame);

    // `reply` has the shape of the reply to `request`: of its station,
    // function and byte count (a read), or echo (a write), or an exception
    // to it.
    static bool sameShape(const QByteArray &request, int replyLength, const QByteArray &reply);

    // A request went out at `nowNs` awaiting a reply of `replyLength`
    // bytes (0: none; broadcasts are not kept).
    void sent(const QByteArray &frame, int replyLength, qint64 nowNs);
    // A whole frame with a right CRC arrived at `nowNs`.
    Match received(const QByteArray &reply, qint64 nowNs);
    // A reply to `frame` could be mistaken for one still outstanding.
    bool collides(const QByteArray &frame, int replyLength) const;
    // A read whose reply no request outstanding at the station shares and
    // that `next` cannot be mistaken for: of the table `next` reads or
    // writes, from its first element, as few as do it. Empty when `next`
    // has no such table (the line cannot prove itself in step for it).
    // `probeReplyLength` is set to the length of its good reply.
    QByteArray probeFor(const QByteArray &next, int replyLength, int &probeReplyLength) const;
    // Nothing is outstanding at the station.
    bool inStep(int station) const;
    // Something is outstanding at some station.
    bool any() const { return outstanding > 0; }
    // The station answered at least once since the line opened.
    bool answeredOnce(int station) const { return answered[static_cast<size_t>(station & 0xFF)]; }
    // A reply in step came from the station at `nowNs`.
    void answeredBy(int station, qint64 nowNs);
    // A new connection: what was outstanding cannot come any more.
    void clear();

private:
    struct Entry {
        QByteArray frame;
        QByteArray replyKey;     // the key of its good reply
        QByteArray exceptionKey; // the key of its exception reply
        qint64 sentNs = 0;
    };
    // Requests beyond this many at a station are folded into `older`: kept
    // as the keys of the replies they may still get, without their order.
    static constexpr size_t kKeptInOrder = 256;
    struct Station {
        std::deque<Entry> pending;
        QSet<QByteArray> older;
        qint64 olderSentNs = 0; // the latest sending folded into `older`
        qint64 lastReplyNs = 0; // when its last reply came
    };
    static QByteArray replyKey(const QByteArray &request, int replyLength);
    static QByteArray keyOfReply(const QByteArray &reply);
    int recount() const;

    std::array<Station, 256> stations;
    std::array<bool, 256> answered{};
    int outstanding = 0; // requests kept, a station's folded ones as one
};

} // namespace host

#endif
