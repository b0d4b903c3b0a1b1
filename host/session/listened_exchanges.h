// What a listener makes of the frames on a line another master drives:
// each request paired with its reply (same station and function, or the
// function's exception), a request that got none within the response
// timeout, a broadcast, a reply that answers no request seen, and what was
// no frame at all. Then the values an exchange carries, decoded by the
// variables in force as the poller decodes its own: those a read's reply
// holds, and those a write's request carried once its reply confirmed it.
//
// Pure: frames and times in, exchanges out.
#ifndef QX768_HOST_LISTENED_EXCHANGES_H
#define QX768_HOST_LISTENED_EXCHANGES_H

#include "cli/variables.h"
#include "line/frame_splitter.h"
#include "session/verdict.h"

#include <QByteArray>
#include <QList>

namespace host {

struct ListenedExchange {
    enum class Kind {
        Answered,  // a request and its reply (the verdict says how good)
        NoReply,   // a request that nothing answered within the timeout
        Broadcast, // a request to station 0, which no slave answers
        Unasked,   // a reply, or a frame of a reply's shape, that follows no request of its station
        Noise,     // bytes that are no frame, or a frame with a wrong CRC, of no request
        Unfinished, // a request still within its timeout when the listening ended
    };
    Kind kind = Kind::Answered;
    QByteArray request; // empty for Unasked and Noise
    QByteArray reply;   // empty for NoReply and Broadcast
    qint64 requestNs = 0, replyNs = 0; // when each was read (monotonic)
    Verdict verdict;

    int station() const;
    int function() const;
};

// The words the trace, the capture and JSON give an exchange: the verdict
// as the poller says it ("good", "exception 2 (illegal data address)",
// "timeout", "CRC error", ...), "no reply expected (broadcast)", "reply
// without a request", "noise", "no reply yet when listening ended".
QString exchangeText(const ListenedExchange &exchange);
// The JSON status: as the poller's (good, timeout, exception, crc_error,
// wrong_length, bad_reply), broadcast, unasked, noise, unfinished.
QString exchangeKey(const ListenedExchange &exchange);

class ExchangePairer {
public:
    explicit ExchangePairer(qint64 responseTimeoutNs) : timeoutNs(responseTimeoutNs) {}

    // A frame from the splitter: the exchanges it ends.
    QList<ListenedExchange> frame(const LineFrame &frame);
    // No frame came up to `nowNs`: a request waiting longer than the
    // timeout got no reply.
    QList<ListenedExchange> idle(qint64 nowNs);
    // The listening ended: a request still waiting is unfinished.
    QList<ListenedExchange> finish();
    // When the request that waits for its reply was read; -1 when none waits.
    qint64 waitingSinceNs() const { return waiting ? asked.endNs : -1; }

private:
    ListenedExchange unanswered();

    qint64 timeoutNs;
    bool waiting = false;
    LineFrame asked;
};

// The values of one variable that an exchange carried: `value` is the
// variable of those values (the whole variable, or one value of it, named
// as the poller's rows name it), `bytes` the driver's bytes of them (one a
// bit, two a word, low byte first).
struct ListenedValue {
    Variable value;
    int station = 0;
    QByteArray bytes;
};

// The values of `variables` that a good exchange read or wrote, each
// value whole, in the order of the variables: a variable all of whose
// values it carried as one row, else a row for each value. A variable
// that names no station goes with `defaultStation`, or with any station
// when that is -1.
QList<ListenedValue> exchangeValues(const ListenedExchange &exchange, const QList<Variable> &variables,
                                    int defaultStation, bool zeroBased);

} // namespace host

#endif
