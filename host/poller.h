// The communication thread: the ComCommunication / DataCom loop of an HMI
// runtime, with statistics and a trace of every frame.
#ifndef QX768_HOST_POLLER_H
#define QX768_HOST_POLLER_H

#include "driver_api.h"
#include "line.h"

#include <QMap>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

struct StationStats {
    qint64 sent = 0, received = 0, good = 0, retries = 0, giveUps = 0, exceptions = 0, timeouts = 0,
           crcErrors = 0, lengthErrors = 0;
    void add(const StationStats &o);
};

struct OnceReadDone {
    int sourceKind, sourceId, status;
};

// What the communication thread tells the main thread.
struct PollEvents {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 scans = 0;          // full scans completed
    qint64 lastScanMs = 0;     // duration of the last full scan
    std::deque<OnceReadDone> onceReads;
    QMap<int, StationStats> stations;
    qint64 exchanges = 0;
    bool finished = false;
};

struct PollSettings {
    int blocks = 0;          // entries of the cyclic read list
    int intervalMs = 1000;   // pause after each full scan
    bool trace = false;
};

// The driver's two callbacks, for RegistCallBackFuncIntf: they reach the
// poller that is running (they are called inside its DataCom).
void OSTREL_CDECL pollerOnceReadDone(int notifyId, int sourceKind, int sourceId, int status);
void OSTREL_CDECL pollerCommError(QList<QueuedRequest> *failed, int sourceKind, int flag);

class Poller {
public:
    Poller(DriverApi &api, ComInfo &info, Line &line, const PollSettings &settings, PollEvents &events);
    ~Poller();
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;
    // Runs until `stop` is set.
    void run(std::atomic<bool> &stop);

    // Entry points for the driver's callbacks (called inside DataCom).
    void onceReadDone(int sourceKind, int sourceId, int status);
    void commError(int sourceKind);

private:
    void record(int station, const Reply &reply, int replyLength, int code);
    void trace(const char *direction, const QByteArray &bytes, const QString &note);
    bool pause(std::atomic<bool> &stop, int ms);

    DriverApi &api;
    ComInfo &info;
    Line &line;
    PollSettings settings;
    PollEvents &events;
    int cyclicInScan = 0;
    int failuresInScan = 0;
    bool previousWasCyclic = true;
};

#endif
