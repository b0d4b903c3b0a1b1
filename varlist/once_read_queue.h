// The once-read queue: the list of one-time reads with the index of their
// keys beside it. Every change of the queue goes through OnceReadQueue, which
// keeps the two in step.
#ifndef OSTREL_VARLIST_ONCE_READ_QUEUE_H
#define OSTREL_VARLIST_ONCE_READ_QUEUE_H

#include "ostrel_qx768/records.h"
#include "varlist/once_read_index.h"

#include <QList>
#include <QMutex>

namespace qx768 {

constexpr int kOnceReadQueueLimit = 1024;

// A view of the queue's two parts; the caller holds listMutex while it uses
// one.
class OnceReadQueue {
public:
    OnceReadQueue(QList<QueuedRequest> &entries, OnceReadIndex &keys) : list(entries), index(keys) {}

    const QList<QueuedRequest> &entries() const { return list; }
    void append(const QueuedRequest &request);
    // A position outside the list does nothing.
    void removeAt(int position);
    // A queued once-read with the same requester, station, area, start and
    // length.
    bool contains(const QueuedRequest &request) const { return index.contains(request); }
    // Queued once-reads of the requester.
    int requesterCount(int sourceKind, int sourceId) const { return index.requesterCount(sourceKind, sourceId); }

private:
    QList<QueuedRequest> &list;
    OnceReadIndex &index;
};

// Queues a one-time read. Mode 1 appends the request as it stands; any other
// mode converts its address text and cuts it into blocks, rewriting the
// host's record (it ends holding the last block) before it takes listMutex.
// Returns the number of queued once-reads, or 0 for an invalid address text,
// a null request or a call before the settings are known.
int queueOnceRead(OnceReadQueue queue, QMutex &listMutex, const ComInfo *settings, VarRequest *request, int mode);

} // namespace qx768

#endif
