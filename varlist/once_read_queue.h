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

// How a once-read joins the queue, is merged with one already queued, leaves
// it when served, and goes when a give-up makes it hopeless. A view of the
// queue's two parts; the caller holds listMutex while it uses one.
class OnceReadQueue {
public:
    OnceReadQueue(QList<QueuedRequest> &entries, OnceReadIndex &keys) : list(entries), index(keys) {}

    const QList<QueuedRequest> &entries() const { return list; }
    // Appends the request as it stands (mode 1, and every queued piece).
    void append(const QueuedRequest &request);
    // A converted piece: merged into an equal queued once-read (same
    // requester, station, area, start and length), so it is not queued
    // twice; else appended while the queue holds fewer than 1024.
    void queue(const QueuedRequest &piece);
    bool merge(const QueuedRequest &piece) const { return index.contains(piece); }
    // The once-read served (the first) is done.
    void finish() { removeAt(0); }
    // True when the once-read served is the last queued one of its
    // requester: its completion is then reported.
    bool servedIsLastOfItsRequester() const;
    // After a give-up of a requester's once-read at `station`: the
    // requester's other once-reads (with several stations, for that station)
    // would fail the same way.
    void purge(int sourceKind, int sourceId, int station, bool multiStation);
    // A position outside the list does nothing.
    void removeAt(int position);
    bool full() const { return list.size() >= kOnceReadQueueLimit; }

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
