/*
 * Keeps recent points in one flat float array, with a row of `slots` places a series that is
 * reused in a circle. A time divided by `step` gives a slot number, and that number modulo `slots`
 * is the place in the row. add() moves lastSlot, the newest slot, forward, and read() counts back
 * from it. resize() must come first: with no rows, add() stores no points.
 */
#include "web/trend_store.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {

TrendStore::TrendStore(int minutes, int intervalMs)
    : step(std::max(1000, intervalMs)), slots(std::max(1, static_cast<int>(qint64(minutes) * 60000 / step)))
{
}

void TrendStore::resize(int series)
{
    std::lock_guard<std::mutex> lock(mutex);
    count = std::max(0, series);
    ring.assign(static_cast<size_t>(count) * static_cast<size_t>(slots), std::numeric_limits<float>::quiet_NaN());
    lastSlot = -1;
}

void TrendStore::add(qint64 timeMs, const std::vector<float> &points)
{
    std::lock_guard<std::mutex> lock(mutex);
    qint64 slot = timeMs / step;
    // A clock set back writes into the newest step rather than into the past.
    if (lastSlot >= 0 && slot < lastSlot)
        slot = lastSlot;
    if (lastSlot >= 0 && slot > lastSlot) {
        // The steps skipped (no scan in them) are emptied.
        const qint64 clear = std::min<qint64>(slot - lastSlot, slots);
        // With 60 slots, a jump from slot 100 to 103 clears places 41, 42 and 43; a jump of 60 or
        // more clears each place once.
        for (int s = 0; s < count; ++s) {
            float *row = ring.data() + static_cast<size_t>(s) * static_cast<size_t>(slots);
            for (qint64 k = 1; k <= clear; ++k)
                row[(lastSlot + k) % slots] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    lastSlot = slot;
    const int n = std::min(count, static_cast<int>(points.size()));
    for (int s = 0; s < n; ++s)
        ring[static_cast<size_t>(s) * static_cast<size_t>(slots) + static_cast<size_t>(slot % slots)] =
            points[static_cast<size_t>(s)];
}

bool TrendStore::read(int series, Series &out) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (series < 0 || series >= count || lastSlot < 0)
        return false;
    out.stepMs = step;
    const qint64 first = lastSlot - slots + 1;
    out.firstMs = first * step;
    out.values.resize(static_cast<size_t>(slots));
    const float *row = ring.data() + static_cast<size_t>(series) * static_cast<size_t>(slots);
    for (int k = 0; k < slots; ++k) {
        const qint64 slot = first + k;
        // Slots before time zero read as gaps.
        out.values[static_cast<size_t>(k)] =
            slot < 0 ? std::numeric_limits<float>::quiet_NaN() : row[((slot % slots) + slots) % slots];
    }
    return true;
}

size_t TrendStore::bytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return ring.capacity() * sizeof(float);
}

} // namespace host
