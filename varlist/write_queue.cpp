#include "driver/ostrel_qx768.h"
#include "varlist/request_queues.h"

#include <QMutexLocker>

namespace qx768 {

namespace {

bool sameWrite(const QueuedRequest &a, const QueuedRequest &b)
{
    return a.station == b.station && a.areaType == b.areaType && a.startAddress == b.startAddress &&
           a.length == b.length;
}

// Both writes name elements [start, start + length) of the same station and
// area, and those ranges share an element.
bool overlaps(const QueuedRequest &a, const QueuedRequest &b)
{
    if (a.station != b.station || a.areaType != b.areaType || a.length <= 0 || b.length <= 0)
        return false;
    const long long aEnd = static_cast<long long>(a.startAddress) + a.length;
    const long long bEnd = static_cast<long long>(b.startAddress) + b.length;
    return a.startAddress < bEnd && b.startAddress < aEnd;
}

} // namespace

int addListWriteVar(Ostrel_QX768 &driver, const VarRequest *request, int mode)
{
    QMutexLocker lock(&driver.listMutex);
    QList<QueuedRequest> &queue = driver.writeVarList;
    if (request == nullptr)
        return queue.size();
    if (mode == 1 || queue.size() < 2) {
        queue.append(*request);
        return queue.size();
    }
    // The first entry is the one the scheduler serves and is never replaced.
    // Walking back from the end, a match qualifies while no entry after it
    // overlaps the new write; the earliest qualifying match is replaced.
    int target = -1;
    bool overlapAfter = false;
    for (int i = queue.size() - 1; i >= 1; --i) {
        const QueuedRequest &entry = queue.at(i);
        if (!overlapAfter && sameWrite(entry, *request))
            target = i;
        overlapAfter = overlapAfter || overlaps(entry, *request);
    }
    if (target >= 0) {
        queue[target] = *request;
        return queue.size();
    }
    if (queue.size() < kWriteQueueLimit)
        queue.append(*request);
    return queue.size();
}

} // namespace qx768
