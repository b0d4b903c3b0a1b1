/*
 * Keeps per-station results in tables of 256 entries indexed by the station's low byte. record and
 * late fill them as exchanges happen; publish copies out the stations that record has seen.
 */
#include "session/station_book.h"

#include <algorithm>

namespace host {

namespace {

// Late replies from a station before the note on its answer time.
constexpr int kLateRepliesNoted = 3;

} // namespace

void StationBook::record(int station, const Verdict &v, bool givenUp, qint64 replyUs)
{
    ++count;
    const int key = station & 0xFF;
    // Inserting at the lower bound keeps the list sorted and free of duplicates: 3 goes between 1
    // and 5.
    if (!std::binary_search(seen.begin(), seen.end(), key))
        seen.insert(std::lower_bound(seen.begin(), seen.end(), key), key);
    StationHealthState &h = healthOf[static_cast<size_t>(key)];
    h.lastOutcome = v.outcome;
    statistics[static_cast<size_t>(key)].count(v, givenUp, replyUs);
    if (v.outcome == Outcome::Good)
        return;
    // A later good exchange leaves this in place, so the last failure stays readable after
    // recovery.
    h.lastFailure = v;
    h.lastFailureMs = epochMs();
}

bool StationBook::late(int station, qint64 latencyMs, qint64 &shortestMs)
{
    const size_t key = static_cast<size_t>(station & 0xFF);
    ++statistics[key].lateReplies;
    if (latencyMs <= 0)
        return false;
    Lateness &l = lateness[key];
    ++l.replies;
    // 0 stands for no time yet, which works because times of 0 or less returned above.
    l.shortestMs = l.shortestMs == 0 ? latencyMs : std::min(l.shortestMs, latencyMs);
    shortestMs = l.shortestMs;
    // Latencies of 900, 700 and 800 ms give true once, at the third, with 700.
    if (l.said || l.replies < kLateRepliesNoted)
        return false;
    l.said = true;
    return true;
}

void StationBook::publish(QMap<int, StationStats> &stats, QMap<int, StationHealthState> &health,
                          const Demotions &demotions) const
{
    // Stations are never forgotten, so the keys stay those seen.
    for (const int s : seen) {
        stats[s] = statistics[static_cast<size_t>(s)];
        StationHealthState &h = health[s];
        h = healthOf[static_cast<size_t>(s)];
        // The stored state never holds the demotion, so it is filled in after the copy.
        h.demotedUntilMs = demotions.demotedUntilEpochMs(s);
    }
}

} // namespace host
