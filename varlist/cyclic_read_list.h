// The cyclic read list: the host's variables turned into the block reads
// that the scheduler polls round after round.
#ifndef OSTREL_VARLIST_CYCLIC_READ_LIST_H
#define OSTREL_VARLIST_CYCLIC_READ_LIST_H

#include "ostrel_qx768/records.h"

#include <QList>
#include <QMutex>

namespace qx768 {

// Discards the read list and builds it anew from the host's variables, under
// listMutex; a rebuild that finds variables restarts the scan count
// (completedCount and scanDone). Returns the number of entries built.
// Without settings, or for a null list, nothing changes and the current
// number of entries is returned.
int rebuildReadList(QList<QueuedRequest> &readList, QMutex &listMutex, int &completedCount, ComInfo *settings,
                    const QList<ReadVarInfo> *vars);

// Appends a copy of the request as it stands and returns the new length;
// takes no lock (the rebuild calls it with listMutex held).
int appendReadRequest(QList<QueuedRequest> &readList, const VarRequest &request);

// The cyclic list as a queue: a block joins it by a rebuild (which merges
// the host's variables into blocks) or appended as it stands; when served it
// goes to the end of the list, to be read again next round; a give-up purges
// nothing from it. A view of the list; the caller holds listMutex.
class CyclicList {
public:
    explicit CyclicList(QList<QueuedRequest> &entries) : list(entries) {}

    const QList<QueuedRequest> &entries() const { return list; }
    int queue(const VarRequest &request) { return appendReadRequest(list, request); }
    // The block served (the first) goes to the end.
    void finish()
    {
        if (!list.isEmpty())
            list.move(0, list.size() - 1);
    }

private:
    QList<QueuedRequest> &list;
};

} // namespace qx768

#endif
