// The communication thread's loop: ComCommunication / DataCom as an HMI
// runtime runs it, with the writes fed in (write_feeder.h), the verdict of
// every reply, the state of every cyclic block, statistics, a trace of every
// frame, and a line that is reopened when it fails.
#ifndef QX768_HOST_POLLER_H
#define QX768_HOST_POLLER_H

#include "session/driver_api.h"
#include "line/capture_tap.h"
#include "session/driver_writes.h"
#include "session/exact_reads.h"
#include "line/transport.h"
#include "session/verdict.h"
#include "session/write_feeder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

struct StationStats {
    qint64 sent = 0, received = 0, good = 0, retries = 0, giveUps = 0, exceptions = 0, timeouts = 0,
           crcErrors = 0, lengthErrors = 0, badReplies = 0;
    void add(const StationStats &o);
};

struct OnceReadDone {
    int sourceKind, sourceId, status;
};

// One block of the cyclic read list, or one exact read (exact_reads.h),
// and the verdict of its last exchange.
struct BlockState {
    int station = 0, area = 0;
    int start = 0;  // zero-based element: bit or word
    int length = 0; // elements: bits or words
    Verdict last;
    QDateTime lastGood; // null until a good reply
    bool exact = false;
    QByteArray values; // exact: of the last good reply, as the driver hands values out
};

// What the communication thread tells the main thread.
struct PollEvents {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 scans = 0;          // full scans completed
    qint64 lastScanMs = 0;     // duration of the last full scan
    QDateTime scanTime;        // when the last one ended
    QList<BlockState> blocks;  // as they were at its end
    bool lineDown = false;
    QDateTime lineDownSince;
    std::deque<OnceReadDone> onceReads;
    QMap<int, StationStats> stations;
    qint64 exchanges = 0;
    bool finished = false;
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
    // those of a block the slave refuses.
    ExactReads exact;
    QList<ReadVarInfo> variables;
};

// The driver's two callbacks, for RegistCallBackFuncIntf: they reach the
// poller that is running (they are called inside its DataCom).
void OSTREL_CDECL pollerOnceReadDone(int notifyId, int sourceKind, int sourceId, int status);
void OSTREL_CDECL pollerCommError(QList<QueuedRequest> *failed, int sourceKind, int flag);

class Poller {
public:
    // `writes` is null when writes only change the image; `capture` null
    // without --capture (it is the line's tap, told each verdict here).
    Poller(DriverApi &api, Transport &line, const PollSettings &settings, PollEvents &events, WriteFeeder *writes,
           CaptureTap *capture = nullptr);
    ~Poller();
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;
    // Runs until `stop` is set or the scan limit is reached.
    void run(std::atomic<bool> &stop);

    // Entry point for the driver's once-read callback (called inside DataCom).
    void onceReadDone(int sourceKind, int sourceId, int status);

private:
    void exchange(PendingFrame *frame);
    void record(int station, const Verdict &verdict, bool givenUp);
    void noteBlock(const QueuedRequest &request, const Verdict &verdict);
    bool refused(const QueuedRequest &request, const Verdict &verdict);
    void readExact(std::atomic<bool> &stop);
    void noteExact(const ExactRequest &request, const Verdict &verdict, const QByteArray &values);
    void publishScan();
    bool reconnect(std::atomic<bool> &stop, const QString &why);
    void trace(const char *direction, const QByteArray &bytes, const QString &note);
    // The reply of an exchange and its verdict, to the trace and the capture.
    void judged(const QByteArray &reply, const QString &note);
    bool pause(std::atomic<bool> &stop, int ms);
    void answerNull(std::atomic<bool> &stop);
    bool othersPending();

    DriverApi &api;
    Transport &line;
    PollSettings settings;
    PollEvents &events;
    WriteFeeder *writes;
    CaptureTap *capture;
    DriverWrites driverWrites;
    QList<BlockState> blocks;
    QElapsedTimer scanClock;
    int onceReadsPending = 0;
    int cyclicInScan = 0;
    bool inProgress = false;    // a request is in progress (its reply failed, it goes out again)
    bool chosenClean = false;   // it was chosen while no write or once-read waited
    int nullsInARow = 0;        // ComCommunication's nulls while requests waited
};

#endif
