// What the exchanges with each station came to: its statistics
// (station_stats.h), its last outcome and failure, and how late its late
// replies came. Kept by station byte, with the stations seen in ascending
// order, so that counting costs no lookup and the maps the display reads
// are made only when they are handed over.
#ifndef QX768_HOST_STATION_BOOK_H
#define QX768_HOST_STATION_BOOK_H

#include "session/demotions.h"
#include "session/station_stats.h"
#include "session/verdict.h"

#include <QMap>

#include <array>
#include <functional>
#include <vector>

namespace host {

// A station's last exchange, its last failure and its demotion, for the
// consumers beyond the display (value_record.h).
struct StationHealthState {
    Outcome lastOutcome = Outcome::NeverRead;
    Verdict lastFailure;       // NeverRead: none yet
    qint64 lastFailureMs = 0;  // milliseconds since the epoch
    qint64 demotedUntilMs = 0; // the same; 0: not demoted
};

class StationBook {
public:
    // `epochMs` gives the time of a failure, in milliseconds since the epoch.
    explicit StationBook(std::function<qint64()> clock) : epochMs(std::move(clock)) {}
    // One exchange (of frames to stations 0..255 only).
    void record(int station, const Verdict &verdict, bool givenUp, qint64 replyUs);
    // A late reply of the station, `latencyMs` after its request (0: not
    // known). True once a station, at the third with a known time: the
    // user is to be told, with the shortest of them in `shortestMs`.
    bool late(int station, qint64 latencyMs, qint64 &shortestMs);
    qint64 exchanges() const { return count; }
    // The stations seen, updated in the maps (which hold no others), with
    // the demotion of each as it is now.
    void publish(QMap<int, StationStats> &stats, QMap<int, StationHealthState> &health,
                 const Demotions &demotions) const;
    const StationStats &stats(int station) const { return statistics[static_cast<size_t>(station & 0xFF)]; }

private:
    struct Lateness {
        int replies = 0;
        qint64 shortestMs = 0;
        bool said = false;
    };
    std::array<StationStats, 256> statistics{};
    std::array<StationHealthState, 256> healthOf{};
    std::array<Lateness, 256> lateness{};
    std::vector<int> seen;
    qint64 count = 0;
    std::function<qint64()> epochMs;
};

} // namespace host

#endif
