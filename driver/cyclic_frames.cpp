#include "driver/cyclic_frames.h"

namespace qx768 {

namespace {

// Texts and data of a block and of the frame built from it are shared, so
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

CyclicFrames::Entry *CyclicFrames::find(const QueuedRequest &block)
{
    // The list is walked by rotation, so the block after the last one lent
    // is nearly always the one asked for: no lookup then.
    if (last != nullptr && last->next != nullptr && last->next->block == &block)
        return last->next;
    const auto found = entries.find(&block);
    return found == entries.end() ? nullptr : &found->second;
}

bool CyclicFrames::lend(const QueuedRequest &block, bool recordFraming, QList<PendingFrame> &frames)
{
    Entry *entry = find(block);
    if (entry == nullptr || entry->recordFraming != recordFraming || entry->parked.size() != 1 ||
        !sameRequest(entry->parked.first().request, block))
        return false;
    lendEntry(*entry, frames);
    return true;
}

void CyclicFrames::keepAndLend(const QueuedRequest &block, bool recordFraming, const PendingFrame &frame, int blocks,
                               QList<PendingFrame> &frames)
{
    if (lent == nullptr && entries.size() > static_cast<std::size_t>(blocks)) {
        entries.clear();
        last = nullptr;
    }
    Entry &entry = entries[&block];
    entry.block = &block;
    entry.recordFraming = recordFraming;
    entry.parked.clear();
    entry.parked.append(frame);
    lendEntry(entry, frames);
}

void CyclicFrames::lendEntry(Entry &entry, QList<PendingFrame> &frames)
{
    frames.swap(entry.parked);
    if (last != nullptr)
        last->next = &entry;
    lent = &entry;
    last = &entry;
}

bool CyclicFrames::takeBack(QList<PendingFrame> &frames)
{
    Entry *entry = lent;
    lent = nullptr;
    if (entry == nullptr || !entry->parked.isEmpty() || frames.size() != 1)
        return false;
    frames.swap(entry->parked);
    return true;
}

} // namespace qx768
