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
    for (int i = 1; i < queue.size(); ++i) {
        if (!sameWrite(queue.at(i), *request))
            continue;
        bool overtaken = false;
        for (int j = i + 1; j < queue.size() && !overtaken; ++j)
            overtaken = overlaps(queue.at(j), *request);
        if (!overtaken) {
            queue[i] = *request;
            return queue.size();
        }
        break;
    }
    if (queue.size() < kWriteQueueLimit)
        queue.append(*request);
    return queue.size();
}

} // namespace qx768
