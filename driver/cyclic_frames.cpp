#include "driver/cyclic_frames.h"

#include "codec/modbus_codes.h"
#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"

namespace qx768 {

namespace {

constexpr std::uint64_t kRequestBytes = (std::uint64_t{1} << (8 * kPackedCrcByte)) - 1; // bytes 0..5
constexpr std::size_t kFirstTableSize = 16;                                            // a power of two

std::size_t slotOf(std::uint64_t request, std::size_t mask)
{
    return static_cast<std::size_t>((request * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Texts and data of a block and of the frame made from it are shared, so
// their identity answers at once; equal copies compare by content.
template <typename Shared> bool same(const Shared &a, const Shared &b)
{
    return a.isSharedWith(b) || a == b;
}

bool sameRequest(const QueuedRequest &a, const QueuedRequest &b)
{
    return a.sourceKind == b.sourceKind && a.sourceId == b.sourceId && a.operation == b.operation &&
           a.framing == b.framing && a.tag == b.tag && a.resultCode == b.resultCode && a.areaType == b.areaType &&
           a.startAddress == b.startAddress && a.station == b.station && a.length == b.length && a.aux1 == b.aux1 &&
           a.aux2 == b.aux2 && same(a.hostText, b.hostText) && same(a.addressText, b.addressText) &&
           same(a.data, b.data);
}

} // namespace

std::uint64_t CyclicFrames::rtuFrame(const QueuedRequest &block, int blocks)
{
    // Only the request bytes are made here; the CRC is what the table saves.
    std::uint64_t request = packedReadRequest(block, false);
    if (!slots.empty()) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = slotOf(request, mask);; i = (i + 1) & mask) {
            const std::uint64_t slot = slots[i];
            if (slot == 0)
                break;
            if ((slot & kRequestBytes) == request)
                return slot;
        }
    }
    if (used > 2 * static_cast<std::size_t>(blocks) + kFirstTableSize) {
        slots.clear();
        used = 0;
    }
    if (8 * (used + 1) > 7 * slots.size())
        grow();
    const std::uint64_t frame = packedReadRequest(block, true);
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slotOf(request, mask);
    while (slots[i] != 0)
        i = (i + 1) & mask;
    slots[i] = frame;
    ++used;
    return frame;
}

void CyclicFrames::grow()
{
    std::vector<std::uint64_t> old;
    old.swap(slots);
    slots.assign(old.empty() ? kFirstTableSize : 2 * old.size(), 0);
    const std::size_t mask = slots.size() - 1;
    for (const std::uint64_t frame : old) {
        if (frame == 0)
            continue;
        std::size_t i = slotOf(frame & kRequestBytes, mask);
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = frame;
    }
}

bool CyclicFrames::lend(const QueuedRequest &block, bool recordFraming, int blocks, QList<PendingFrame> &frames)
{
    if (spare.isEmpty()) {
        spare.append(PendingFrame{});
        spare.first().bytes.reserve(kRecordReadFrameLength);
        framed = Framed::Nothing;
    }
    PendingFrame &frame = spare.first();
    // The frame record still holds this block's frame when the list holds
    // one block, or the same block comes round again: nothing to make then.
    const Framed wanted = recordFraming ? Framed::Record : Framed::Rtu;
    if (framed != wanted || !sameRequest(frame.request, block)) {
        if (!isWireStation(block.station) || !(recordFraming ? fitsOneRecordRead(block) : fitsOneRead(block)))
            return false;
        framed = Framed::Nothing;
        if (recordFraming)
            fillRecordReadFrame(frame, block);
        else
            fillReadFrame(frame, block, rtuFrame(block, blocks));
        framed = wanted;
    }
    frames.swap(spare);
    lent = true;
    return true;
}

bool CyclicFrames::takeBack(QList<PendingFrame> &frames)
{
    const bool wasLent = lent;
    lent = false;
    if (!wasLent || !spare.isEmpty() || frames.size() != 1)
        return false;
    frames.swap(spare);
    return true;
}

} // namespace qx768
