// The state of every block the poller reads: the driver's cyclic blocks as
// its frames name them, and the host's own exact reads (exact_reads.h),
// each with the verdict of its last exchange. Found by extent, so that a
// block's entry is the same whichever scan reads it.
#ifndef QX768_HOST_BLOCK_TABLE_H
#define QX768_HOST_BLOCK_TABLE_H

#include "session/exact_reads.h"
#include "session/verdict.h"

#include "ostrel_qx768/records.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>

namespace host {

// One block of the cyclic read list, or one exact read, and the verdict of
// its last exchange.
struct BlockState {
    int station = 0, area = 0;
    int start = 0;  // zero-based element: bit or word
    int length = 0; // elements: bits or words
    Verdict last;
    qint64 lastGoodMs = 0; // milliseconds since the epoch of the last good reply; 0: none yet
    bool exact = false;
    QByteArray values; // exact: of the last good reply, as the driver hands values out
};

class BlockTable {
public:
    // `epochMs` gives the time of a good reply, in milliseconds since the epoch.
    explicit BlockTable(std::function<qint64()> clock) : epochMs(std::move(clock)) {}
    // The verdict of one of the driver's cyclic requests (a bit block's
    // length counts bytes of eight bits there).
    void noteCyclic(const QueuedRequest &request, const Verdict &verdict);
    // The verdict of an exact read, and its values when it was good.
    void noteExact(const ExactRequest &request, const Verdict &verdict, const QByteArray &values);
    // The cyclic list was made again: its blocks are gone, the exact reads stay.
    void dropCyclic();
    const QList<BlockState> &blocks() const { return entries; }

private:
    BlockState &entry(QHash<quint64, int> &index, int station, int area, int start, int length, bool exact);
    void reindex();

    QList<BlockState> entries;
    QHash<quint64, int> cyclicIndex;
    QHash<quint64, int> exactIndex;
    int lastFound = -1; // the entry found last
    std::function<qint64()> epochMs;
};

} // namespace host

#endif
