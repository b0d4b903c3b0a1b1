// The frames of the cyclic read blocks, built once. A block's frame and its
// reply geometry are the same every round, so the first round builds them
// and later rounds hand out a copy whose bytes are shared, not built again.
#ifndef OSTREL_DRIVER_CYCLIC_FRAMES_H
#define OSTREL_DRIVER_CYCLIC_FRAMES_H

#include "ostrel_qx768/records.h"

#include <QHash>

namespace qx768 {

class CyclicFrames {
public:
    // The frame built earlier for this block in this framing, or null. A
    // block is known by its place in the cyclic list, which rotation keeps;
    // the frame is used only while the block still holds exactly the request
    // it was built from, so a block changed or replaced at the same place is
    // built anew.
    const PendingFrame *find(const QueuedRequest &block, bool recordFraming) const;
    // Keeps a built frame. The frames of blocks that are gone are dropped
    // once there are more frames than blocks, so memory stays bounded by the
    // list's size.
    void keep(const QueuedRequest &block, bool recordFraming, const PendingFrame &frame, int blocks);

private:
    struct Entry {
        bool recordFraming;
        PendingFrame frame;
    };
    QHash<const QueuedRequest *, Entry> frames;
};

} // namespace qx768

#endif
