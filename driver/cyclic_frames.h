// The frames of the cyclic read blocks. A block's frame is the same every
// round, so the driver keeps what it cannot make again cheaply, the CRC of an
// RTU read, and lends one frame record, kept for the purpose, to the frame
// list each round: nothing is allocated per exchange, and a block costs the
// cache no more than its frame's eight bytes and the table's free slots.
#ifndef OSTREL_DRIVER_CYCLIC_FRAMES_H
#define OSTREL_DRIVER_CYCLIC_FRAMES_H

#include "ostrel_qx768/records.h"

#include <QList>
#include <cstdint>
#include <vector>

namespace qx768 {

// Used by the communication thread alone (ComCommunication and DataCom).
class CyclicFrames {
public:
    CyclicFrames() = default;
    CyclicFrames(const CyclicFrames &) = delete;
    CyclicFrames &operator=(const CyclicFrames &) = delete;

    // Puts the read frame of the block, in the framing given, into the empty
    // frame list; false when the block has no frame. An RTU frame is found by
    // what the block asks (station, function, address, quantity: the frame's
    // own first six bytes), never by where a list keeps the block, so a block
    // changed or moved is framed by what it holds now. `blocks` is the
    // cyclic list's size: frames of blocks that are gone are dropped once the
    // table holds more than twice as many, so memory follows the list.
    bool lend(const QueuedRequest &block, bool recordFraming, int blocks, QList<PendingFrame> &frames);
    // At the end of a request: a lent frame goes back from the frame list,
    // leaving the list empty. False when the list holds no lent frame; its
    // frames are then the caller's to delete.
    bool takeBack(QList<PendingFrame> &frames);

private:
    // RTU read frames, each packed in one integer (codec/rtu_read_frame.h),
    // in an open-addressing table keyed by their first six bytes; 0 marks a
    // free slot (no read frame has function 0).
    std::uint64_t rtuFrame(const QueuedRequest &block, int blocks);
    void grow();

    std::vector<std::uint64_t> slots;
    std::size_t used = 0;
    QList<PendingFrame> spare; // the one frame record while it is not lent
    enum class Framed { Nothing, Rtu, Record };
    Framed framed = Framed::Nothing; // what the frame record holds the frame of its request in
    bool lent = false;
};

} // namespace qx768

#endif
