// The frames of the cyclic read blocks, built once. A block's frame and its
// reply geometry are the same every round, so the first round builds them
// and later rounds lend the same frame to the frame list again: nothing is
// built, copied or allocated per exchange.
#ifndef OSTREL_DRIVER_CYCLIC_FRAMES_H
#define OSTREL_DRIVER_CYCLIC_FRAMES_H

#include "ostrel_qx768/records.h"

#include <QList>
#include <unordered_map>

namespace qx768 {

// Used by the communication thread alone (ComCommunication and DataCom).
class CyclicFrames {
public:
    CyclicFrames() = default;
    CyclicFrames(const CyclicFrames &) = delete;
    CyclicFrames &operator=(const CyclicFrames &) = delete;

    // Moves the frame built earlier for this block in this framing into the
    // empty frame list; false when there is none. A block is known by its
    // place in the cyclic list, which rotation keeps; its frame is lent only
    // while the block still holds exactly the request it was built from, so a
    // block changed or replaced at the same place is built anew.
    bool lend(const QueuedRequest &block, bool recordFraming, QList<PendingFrame> &frames);
    // Keeps a frame just built for the block and lends it. The frames of
    // blocks that are gone are dropped once there are more frames than the
    // list has blocks, so memory stays bounded by the list's size.
    void keepAndLend(const QueuedRequest &block, bool recordFraming, const PendingFrame &frame, int blocks,
                     QList<PendingFrame> &frames);
    // At the end of a request: a lent frame goes back from the frame list to
    // its block, leaving the list empty. False when the list holds no lent
    // frame; its frames are then the caller's to delete.
    bool takeBack(QList<PendingFrame> &frames);

private:
    struct Entry {
        const QueuedRequest *block = nullptr;
        bool recordFraming = false;
        QList<PendingFrame> parked; // the frame while it is not lent
        Entry *next = nullptr;      // the entry lent after this one last time
    };
    Entry *find(const QueuedRequest &block);
    void lendEntry(Entry &entry, QList<PendingFrame> &frames);

    std::unordered_map<const QueuedRequest *, Entry> entries;
    Entry *lent = nullptr; // whose frame the frame list holds
    Entry *last = nullptr; // the entry lent last: its next is usually the block asked for now
};

} // namespace qx768

#endif
