#include "session/block_table.h"

#include "protocol/areas.h"

#include <algorithm>

namespace host {

namespace {

// Station and area take a byte each, start and length (below 2^20 for every
// area) the rest.
quint64 keyOf(int station, int area, int start, int length)
{
    return (quint64(station & 0xFF) << 56) | (quint64(area & 0xFF) << 48) | (quint64(quint32(start) & 0xFFFFFF) << 24) |
           quint64(quint32(length) & 0xFFFFFF);
}

} // namespace

BlockState &BlockTable::entry(QHash<quint64, int> &index, int station, int area, int start, int length, bool exact)
{
    const quint64 key = keyOf(station, area, start, length);
    // Blocks are read in the list's order: the one after the last found (or,
    // on a retry, the same) is the one asked for, without a lookup.
    for (const int i : {lastFound + 1, lastFound}) {
        if (i < 0 || i >= entries.size())
            continue;
        const BlockState &b = entries.at(i);
        if (b.exact == exact && keyOf(b.station, b.area, b.start, b.length) == key) {
            lastFound = i;
            return entries[i];
        }
    }
    auto at = index.constFind(key);
    if (at == index.constEnd()) {
        BlockState b;
        b.station = station;
        b.area = area;
        b.start = start;
        b.length = length;
        b.exact = exact;
        entries.append(b);
        at = index.insert(key, entries.size() - 1);
    }
    lastFound = at.value();
    return entries[lastFound];
}

void BlockTable::noteCyclic(const QueuedRequest &r, const Verdict &v)
{
    // Bit blocks start on a byte and count bytes of eight bits.
    const int length = qx768::isBitArea(r.areaType) ? 8 * r.length : r.length;
    BlockState &block = entry(cyclicIndex, r.station, r.areaType, r.startAddress, length, false);
    block.last = v;
    if (v.outcome == Outcome::Good)
        block.lastGoodMs = epochMs();
}

void BlockTable::noteExact(const ExactRequest &r, const Verdict &v, const QByteArray &values)
{
    BlockState &block = entry(exactIndex, r.station, r.area, r.start, r.count, true);
    block.last = v;
    if (v.outcome == Outcome::Good) {
        block.lastGoodMs = epochMs();
        block.values = values;
    }
}

void BlockTable::dropCyclic()
{
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const BlockState &b) { return !b.exact; }),
                  entries.end());
    reindex();
}

void BlockTable::reindex()
{
    cyclicIndex.clear();
    exactIndex.clear();
    for (int i = 0; i < entries.size(); ++i) {
        const BlockState &b = entries.at(i);
        (b.exact ? exactIndex : cyclicIndex).insert(keyOf(b.station, b.area, b.start, b.length), i);
    }
}

} // namespace host
