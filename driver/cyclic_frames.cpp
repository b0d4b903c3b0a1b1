#include "driver/cyclic_frames.h"

namespace qx768 {

namespace {

bool sameRequest(const QueuedRequest &a, const QueuedRequest &b)
{
    return a.sourceKind == b.sourceKind && a.sourceId == b.sourceId && a.operation == b.operation &&
           a.framing == b.framing && a.tag == b.tag && a.resultCode == b.resultCode && a.areaType == b.areaType &&
           a.startAddress == b.startAddress && a.station == b.station && a.length == b.length && a.aux1 == b.aux1 &&
           a.aux2 == b.aux2 && a.hostText == b.hostText && a.addressText == b.addressText && a.data == b.data;
}

} // namespace

const PendingFrame *CyclicFrames::find(const QueuedRequest &block, bool recordFraming) const
{
    const auto found = frames.constFind(&block);
    if (found == frames.constEnd() || found->recordFraming != recordFraming ||
        !sameRequest(found->frame.request, block))
        return nullptr;
    return &found->frame;
}

void CyclicFrames::keep(const QueuedRequest &block, bool recordFraming, const PendingFrame &frame, int blocks)
{
    if (frames.size() > blocks)
        frames.clear();
    frames.insert(&block, Entry{recordFraming, frame});
}

} // namespace qx768
