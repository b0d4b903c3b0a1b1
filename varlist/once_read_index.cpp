/*
 * Keeps two tallies in step, one by full key and one by requester. The keys are computed from the
 * record at add and again at remove, so those fields must not change while an entry is counted.
 */
#include "varlist/once_read_index.h"

namespace qx768 {

namespace {

OnceReadKey keyOf(const QueuedRequest &r)
{
    return {r.sourceKind, r.sourceId, r.station, r.areaType, r.startAddress, r.length};
}

// A count that reaches zero is erased because contains tests presence alone. A key added twice
// stays through the first removal (2 to 1) and goes with the second.
template <typename Key> void decrement(QHash<Key, int> &counts, const Key &key)
{
    auto it = counts.find(key);
    if (it == counts.end())
        return;
    if (--it.value() <= 0)
        counts.erase(it);
}

} // namespace

uint qHash(const OnceReadKey &k, uint salt)
{
    const int fields[] = {k.sourceKind, k.sourceId, k.station, k.areaType, k.startAddress, k.length};
    return qHashBits(fields, sizeof fields, salt);
}

void OnceReadIndex::add(const QueuedRequest &r)
{
    ++pieces[keyOf(r)];
    ++requesters[qMakePair(r.sourceKind, r.sourceId)];
}

void OnceReadIndex::remove(const QueuedRequest &r)
{
    decrement(pieces, keyOf(r));
    decrement(requesters, qMakePair(r.sourceKind, r.sourceId));
}

void OnceReadIndex::clear()
{
    pieces.clear();
    requesters.clear();
}

bool OnceReadIndex::contains(const QueuedRequest &r) const
{
    return pieces.contains(keyOf(r));
}

int OnceReadIndex::requesterCount(int sourceKind, int sourceId) const
{
    return requesters.value(qMakePair(sourceKind, sourceId), 0);
}

} // namespace qx768
