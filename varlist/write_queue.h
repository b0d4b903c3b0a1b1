// The write queue, and how the host's values become the writes in it.
#ifndef OSTREL_VARLIST_WRITE_QUEUE_H
#define OSTREL_VARLIST_WRITE_QUEUE_H

#include "ostrel_qx768/records.h"

#include <QList>
#include <QMutex>
#include <vector>

namespace qx768 {

constexpr int kWriteQueueLimit = 255;
// AddListWriteVar and AddListOnceReadVar in this mode append the request as
// it stands: no merging, no conversion, no limit.
constexpr int kAppendAsIs = 1;

// The write queue: how a write joins it, is merged into it, leaves it when
// served, and goes when a give-up makes it hopeless. A view of the list; the
// caller holds listMutex while it uses one.
class WriteQueue {
public:
    explicit WriteQueue(QList<QueuedRequest> &entries) : list(entries) {}

    const QList<QueuedRequest> &entries() const { return list; }
    // Mode 1 appends the write as it stands. Any other mode merges it (see
    // merge) or else appends it while the queue holds fewer than 255.
    // Returns the number of queued writes.
    int queue(const VarRequest &request, int mode);
    // A write with the station, area, start and length of an entry behind
    // the first replaces that entry in place, so it keeps its turn and
    // carries the newest data; but never when a write queued after that
    // entry overlaps the new one (the new data would go out before the older
    // overlapping write), so every element ends with the value written last.
    // True when it replaced one.
    bool merge(const VarRequest &request);
    // The write served (the first) is done.
    void finish();
    // After a give-up at `station`: with several stations that station's
    // writes would fail the same way, with one station every write.
    void purge(int station, bool multiStation);

private:
    QList<QueuedRequest> &list;
};

// WriteQueue::queue under listMutex; a null request queues nothing.
int queueWrite(QList<QueuedRequest> &writeList, QMutex &listMutex, const VarRequest *request, int mode);

// The host's values for `count` elements from zero-based `address` as write
// requests for the PLC, each a copy of `base` with its start, length and
// data: one request per bit (one byte, exactly 1 sets), words in pieces of
// `blockLength` words (two bytes each, low byte first). Missing values are 0;
// elements past the area's end are not written. Nothing for a count below 1
// or an area that cannot be written.
std::vector<QueuedRequest> hostWritePieces(const QueuedRequest &base, int address, const QByteArray &values,
                                           int count, int blockLength);

} // namespace qx768

#endif
