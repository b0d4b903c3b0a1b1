// The communication thread's loop: ComCommunication / DataCom as an HMI
// runtime runs it, with the writes fed in (write_feeder.h), the verdict of
// every reply, the state of every cyclic block, statistics, a trace of every
// frame, and a line that is reopened when it fails.
#ifndef QX768_HOST_POLLER_H
#define QX768_HOST_POLLER_H

#include "line/capture_tap.h"
#include "line/transport.h"
#include "session/driver_api.h"
#include "session/block_table.h"
#include "session/demotions.h"
#include "session/driver_writes.h"
#include "session/exact_reads.h"
#include "session/exchange_step.h"
#include "session/frame_log.h"
#include "session/poll_clock.h"
#include "session/read_plan.h"
#include "session/reconnect.h"
#include "session/station_book.h"
#include "session/host_writes.h"
#include "session/verdict.h"
#include "session/write_feeder.h"

#include <QList>
#include <QMap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace host {

struct OnceReadDone {
    int sourceKind, sourceId, status;
};

// What the communication thread tells the main thread.
struct PollEvents {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 scans = 0;          // full scans completed
    qint64 lastScanMs = 0;     // duration of the last full scan
    qint64 scanTimeMs = 0;     // when the last one ended, milliseconds since the epoch
    QList<BlockState> blocks;  // as they were at its end; during the first scan, as they are
    qint64 blockUpdates = 0;   // blocks that completed during the first scan
    bool lineDown = false;
    qint64 lineDownSinceMs = 0;
    std::deque<OnceReadDone> onceReads;
    QMap<int, StationStats> stations;
    QMap<int, StationHealthState> health; // by station, as `stations`
    qint64 exchanges = 0;
    bool finished = false;
    bool wantScan = false; // the display waits for the next scan: notify it then
    // The live table is due and the scan is not over: the blocks and the
    // counters as they are after the next block, without waiting for the
    // scan's end (set by the display, taken without the lock per exchange).
    std::atomic<bool> wantState{false};
    qint64 stateUpdates = 0; // handed over that way
};

struct PollSettings {
    int blocks = 0;          // entries of the cyclic read list
    int onceReads = 0;       // once-reads queued before the loop starts
    int intervalMs = 1000;   // pause after each full scan
    int scanLimit = 0;       // stop after this many full scans; 0: never
    bool reconnect = true;   // reopen a lost line; else stop
    bool trace = false;
    bool recordFraming = false;
    int retries = 3;         // failed replies in a row before an exact read is given up
    bool notes = true;       // say on standard error when a block is refused (not with -q)
    // The variables read past the driver, and all of them as the cyclic
    // list is built from (in the same order), for rebuilding it without
    // those of a block the slave refuses. The list is made only then, on
    // the communication thread (null: never rebuilt).
    ExactReads exact;
    std::function<QList<ReadVarInfo>()> variables;
    // A station that gave up this many requests in a row is demoted (0:
    // never): its frames are answered "no reply" at once, without waiting,
    // for a back-off that starts at demoteFirstMs and doubles up to
    // demoteMaxMs, until a probe frame after it has a good reply. Only with
    // several stations, so that one dead station does not slow the others.
    int demoteAfter = 2;
    bool severalStations = false; // the cyclic list reads more than one station
    int demoteFirstMs = 1000;
    int demoteMaxMs = 30000;
    // Several stations: the cyclic list is handed over as merged runs of
    // this block length (merged_reads.h); 0: as the variables are.
    int mergeBlockLength = 0;
    // The response timeout (-o), for the note on a slave that answers later.
    int responseTimeoutMs = 1000;
    // Writes go out in frames the host builds (host_writes.h), in the
    // functions forced here; else the driver writes them (the record
    // framing).
    bool hostWrites = false;
    host::ForcedWriteFunctions writeFunctions;
    int blockLength = 100; // --block, as the driver's blocks have it
    // The driver's settings record: a block the exact reads take over is
    // given up on its first refusal instead of being retried. Null: never.
    ComInfo *driverSettings = nullptr;
};

// The driver's two callbacks, for RegistCallBackFuncIntf: they reach the
// poller that is running (they are called inside its DataCom).
void OSTREL_CDECL pollerOnceReadDone(int notifyId, int sourceKind, int sourceId, int status);
void OSTREL_CDECL pollerCommError(QList<QueuedRequest> *failed, int sourceKind, int flag);

// The loop of ComCommunication and DataCom, composed of its parts: the
// exchange step (exchange_step.h) over the line, the read plan with its
// exact reads (read_plan.h), the blocks' state (block_table.h), the
// stations' statistics and health (station_book.h), demotion
// (demotions.h), the trace and the capture (frame_log.h), and reconnecting
// (reconnect.h). It counts scans, hands the writes in and tells the main
// thread (PollEvents).
class Poller : private StepListener {
public:
    // `writes` is null when writes only change the image; `capture` null
    // without --capture (it is the line's tap, told each verdict here).
    // Time and waits come from `clock`, messages go to `say`.
    Poller(OstrelQx768Api &api, Transport &line, const PollSettings &settings, PollEvents &events,
           WriteFeeder *writes, CaptureTap *capture = nullptr, PollClock clock = PollClock::system(),
           Say say = standardError());
    ~Poller() override;
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;
    // Runs until `stop` is set or the scan limit is reached.
    void run(std::atomic<bool> &stop);

    // Entry point for the driver's once-read callback (called inside DataCom).
    void onceReadDone(int sourceKind, int sourceId, int status);

private:
    // What the line did to stay in step.
    void lateReply(const QByteArray &bytes, int station, qint64 latencyNs) override;
    void probeSent(const QByteArray &frame) override;
    void probeAnswered(const QByteArray &reply, bool inStep) override;
    // One of the driver's frames, and what its verdict changes.
    void exchange(const PendingFrame &frame);
    void tellWrites(const DriverExchange &exchanged, bool refusedBlock);
    bool refused(const QueuedRequest &request, const Verdict &verdict);
    void readExact(const std::atomic<bool> &stop);
    // A host-built request, tried (`attempt` from 0) until it is answered or
    // given up, each try counted and noted as the driver's are; false when
    // stopped or the line was lost before a try.
    bool untilAnswered(const std::atomic<bool> &stop, int station, const std::function<HostAttempt(int)> &attempt,
                       HostAttempt &last);
    // A request of the host's own (a write): sent, judged by `judge`, and
    // sent again after a failed reply as far as the retries go (an exception
    // is an answer); a demoted station's is not sent. Nothing when polling
    // stops or the line is lost before a reply was judged.
    std::optional<Verdict> askOwn(const std::atomic<bool> &stop, const QByteArray &frame, int replyLength, int station,
                                  const QString &what, const std::function<Verdict(const QByteArray &)> &judge);
    // The writes handed to the host's writer, at most `most` requests of
    // them (0: all); false when stopped first.
    bool writeOwn(const std::atomic<bool> &stop, int most);
    // A full scan ended (or the line went down): counted, and handed to the
    // display when it waits for one, or always with `publish`.
    void endScan(bool publish);
    void publishLocked(); // events.mutex held
    void publishStateLocked(); // the same, of the scan under way
    void publishBlock();
    void hintAtCauses(int station, const Verdict &verdict);
    void noteDemotion(int station, const Verdict &verdict, bool givenUp);
    bool reconnect(const std::atomic<bool> &stop, const QString &why);
    void answerNull(const std::atomic<bool> &stop);
    bool othersPending();

    OstrelQx768Api &api;
    Transport &line;
    PollSettings settings;
    PollEvents &events;
    WriteFeeder *writes;
    PollClock clock;
    Say say;
    DriverWrites driverWrites;
    FrameLog log;
    Demotions demotions;
    ReadPlan plan;
    ExchangeStep step;
    Reconnect reconnector;
    BlockTable blocks;
    StationBook book;
    std::unique_ptr<HostWriter> hostWriter; // with settings.hostWrites
    qint64 scansDone = 0, lastScanMs = 0, lastScanTimeMs = 0;
    qint64 scanStartMs = 0, scanEndMs = 0; // on the monotonic clock
    int onceReadsPending = 0;
    int cyclicInScan = 0;
    bool inProgress = false;    // a request is in progress (its reply failed, it goes out again)
    bool chosenClean = false;   // it was chosen while no write or once-read waited
    int nullsInARow = 0;        // ComCommunication's nulls while requests waited
    bool hinted = false;        // the usual causes of a give-up were said
    bool firstScanEnded = false;
};

} // namespace host

#endif
