// The dashboard's trends: the last minutes of every value, one point a
// step, in a ring of floats per value. Memory is fixed when the store is
// sized: 4 bytes a point, 60000 / step points a minute (240 bytes a value
// and minute at the default step of one second). A step with no good value
// holds NaN, drawn as a gap; a step with several scans keeps the last.
#ifndef QX768_HOST_TREND_STORE_H
#define QX768_HOST_TREND_STORE_H

#include <QtGlobal>

#include <cstddef>
#include <mutex>
#include <vector>

namespace host {

class TrendStore {
public:
    // A step shorter than a scan interval would leave gaps between scans:
    // the step is the longer of the two (at least one second).
    TrendStore(int minutes, int intervalMs);

    // The number of values (rows) kept; clears what was kept.
    void resize(int series);
    // One point for each value at `timeMs` (milliseconds since the epoch);
    // NaN for a value that is not good.
    void add(qint64 timeMs, const std::vector<float> &points);

    struct Series {
        qint64 firstMs = 0; // the time of values[0]
        int stepMs = 0;
        std::vector<float> values; // oldest first; NaN: no good value
    };
    // False for a series that is not kept, or before the first point.
    bool read(int series, Series &out) const;

    int stepMs() const { return step; }
    int points() const { return slots; } // a series' points
    // The bytes the points take.
    size_t bytes() const;

private:
    mutable std::mutex mutex;
    int step;
    int slots;
    int count = 0;
    qint64 lastSlot = -1;
    std::vector<float> ring; // series after series, `slots` each
};

} // namespace host

#endif
