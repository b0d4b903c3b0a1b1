// One exchange on the line, and nothing around it: a frame goes out
// through the transport's guard against late replies (or is held back),
// its reply comes back, and is judged. The driver's frames are handed
// their reply through DataCom, whose result the verdict follows; the
// host's own frames (the exact reads) are judged by the host. Counting,
// demotion, notes and the blocks' state are the caller's (poller.h).
#ifndef QX768_HOST_EXCHANGE_STEP_H
#define QX768_HOST_EXCHANGE_STEP_H

#include "line/transport.h"
#include "session/demotions.h"
#include "session/exact_reads.h"
#include "session/frame_log.h"
#include "session/read_plan.h"
#include "session/verdict.h"

#include "ostrel_qx768/records.h"

#include <QElapsedTimer>

#include <functional>

namespace host {

// DataCom's result, of the request it finished (or sends again): the
// fields the loop reads, copied before the next call changes them.
struct DriverResult {
    int queueKind = QueueKindNone;
    int resultCode = ResultLocalGood;
    int sourceKind = 0, sourceId = 0;
    int startAddress = 0, length = 0, station = 0;
};

// What one of the driver's frames came to.
struct DriverExchange {
    explicit DriverExchange(const QueuedRequest &r) : request(r) {}
    QueuedRequest request; // the frame's
    DriverResult result;
    Verdict verdict;
    bool demoted = false; // not sent: the station is demoted
    bool good = false;    // the driver's result code is a success
    bool givenUp = false; // the driver gave the request up with this reply
    bool retry = false;   // the same frame goes out again
    qint64 replyUs = -1;  // from the send to the reply; -1 when nothing went out
};

// A frame the host built itself, and what came back for it.
struct HostExchange {
    Reply reply;
    bool sent = false;   // false: the line was out of step, and the frame was held back
    qint64 replyUs = -1;
};

// What one try of a host-built request came to: its verdict, the values
// of a good read's reply, and whether it is to be tried again.
struct HostAttempt {
    Verdict verdict;
    QByteArray values;
    bool again = false;
    bool givenUp = false;
    qint64 replyUs = -1;
};

// Judges the reply to a host-built frame; a read's values into `values`.
using HostJudge = std::function<Verdict(const QByteArray &sent, const QByteArray &reply, QByteArray &values)>;

class ExchangeStep {
public:
    struct Settings {
        bool recordFraming = false;
        // The driver's settings record: a block the exact reads take over
        // is given up on its first refusal instead of being retried. Null:
        // never.
        ComInfo *driverSettings = nullptr;
        int retries = 3; // failed replies in a row before an exact read is given up
    };
    ExchangeStep(OstrelQx768Api &api, Transport &line, const Demotions &demotions, const ReadPlan &plan,
                 FrameLog &log, const Settings &settings);

    // The driver's frame, as ComCommunication handed it out.
    DriverExchange driverFrame(const PendingFrame &frame);
    // The host's own frame: `what` names it in the trace (empty: nothing).
    HostExchange hostFrame(const QByteArray &frame, int replyLength, int station, const QString &what);
    // One try (`attempt` from 0) of a host-built request, tried again after
    // a failed reply as the driver does (an exception is an answer) up to
    // the retries; the caller handles a demoted station.
    HostAttempt hostRequest(const QByteArray &frame, int replyLength, int station, const QString &what,
                            const HostJudge &judge, int attempt);
    // The same for an exact read.
    HostAttempt exactRead(const ExactRequest &request, int attempt);

    // The station of the frame that went out last (or was held back), for
    // bytes that answer nothing sent.
    int lastStation() const { return last; }
    // A frame went out since the last call.
    bool takeSent()
    {
        const bool was = sentSince;
        sentSince = false;
        return was;
    }

private:
    // The reply to DataCom, and what it made of it.
    DriverResult handOver(const Reply &reply, const QueuedRequest &request);

    OstrelQx768Api &api;
    Transport &line;
    const Demotions &demotions;
    const ReadPlan &plan;
    FrameLog &log;
    Settings settings;
    QElapsedTimer clock; // of a reply's time
    int last = 0;
    bool sentSince = false;
};

// The trace's name of an exact read: "exact read of 3 bits from area 0 address 5".
QString exactReadText(const ExactRequest &request);

} // namespace host

#endif
