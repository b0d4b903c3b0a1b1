// What the display hands on at the end of every full scan, for consumers
// beyond it (northbound/value_record.h builds every value's record from it).
#ifndef QX768_HOST_SCAN_VIEW_H
#define QX768_HOST_SCAN_VIEW_H

#include "session/poller.h"

#include <QList>
#include <QMap>

namespace host {

namespace northbound {

// What the poller published at the end of a scan.
struct ScanView {
    qint64 number = 0, timeMs = 0, scanMs = 0;
    bool lineDown = false;
    const QList<BlockState> *blocks = nullptr;
    const QMap<int, StationStats> *stats = nullptr;
    const QMap<int, StationHealthState> *health = nullptr; // may be null
};

} // namespace northbound

class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // False: the display need not hand scans on (no one takes them).
    virtual bool active() const = 0;
    // On the main thread, once a full scan; must not block.
    virtual void scan(const northbound::ScanView &view) = 0;
    // Scans closer than this to the last one handed on need not be (0: every
    // scan is).
    virtual int minIntervalMs() const { return 0; }
};

} // namespace host

#endif
