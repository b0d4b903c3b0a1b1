// Counts of the keys of the queued once-reads, kept beside onceReadVarList.
// Two once-reads are the same when requester (sourceKind, sourceId), station,
// area, start and length agree; the completion callback asks whether any
// once-read of the same requester is still queued. Both questions are
// answered from these counts instead of a walk of the queue.
#ifndef OSTREL_VARLIST_ONCE_READ_INDEX_H
#define OSTREL_VARLIST_ONCE_READ_INDEX_H

#include "ostrel_qx768/records.h"

#include <QHash>

namespace qx768 {

struct OnceReadKey {
    int sourceKind, sourceId, station, areaType, startAddress, length;
    bool operator==(const OnceReadKey &o) const
    {
        return sourceKind == o.sourceKind && sourceId == o.sourceId && station == o.station &&
               areaType == o.areaType && startAddress == o.startAddress && length == o.length;
    }
};
uint qHash(const OnceReadKey &key, uint salt = 0);

class OnceReadIndex {
public:
    void add(const QueuedRequest &r);
    void remove(const QueuedRequest &r);
    void clear();
    bool contains(const QueuedRequest &r) const;
    int requesterCount(int sourceKind, int sourceId) const;

private:
    QHash<OnceReadKey, int> pieces;
    QHash<QPair<int, int>, int> requesters;
};

} // namespace qx768

#endif
