/*
 * Tallies exchanges into counters, and adds one set of counters to another. Each failed exchange
 * counts once as a retry or a give-up, and once by its kind.
 */
#include "session/station_stats.h"

#include <algorithm>

namespace host {

void StationStats::count(const Verdict &v, bool givenUp, qint64 replyUs)
{
    ++sent;
    if (v.received > 0) {
        ++received;
        if (replyUs >= 0) {
            // The first bound not below the time picks the bucket: 5000 goes to bucket 0, 5001 to
            // bucket 1, and 6000000 past all bounds to bucket 10.
            const auto bucket = std::lower_bound(kReplyBucketsUs.begin(), kReplyBucketsUs.end(), replyUs);
            ++replyBuckets[static_cast<size_t>(bucket - kReplyBucketsUs.begin())];
            replyUsSum += replyUs;
        }
    }
    if (v.outcome == Outcome::Good) {
        ++good;
        return;
    }
    if (givenUp)
        ++giveUps;
    else
        ++retries;
    switch (v.outcome) {
    case Outcome::Exception:
        ++exceptions;
        // Code 2 counts in [2]; 0 and codes from 16 up share [0], which keeps the index inside the
        // array.
        ++exceptionCodes[v.exceptionCode > 0 && v.exceptionCode < 16 ? static_cast<size_t>(v.exceptionCode) : 0];
        break;
    case Outcome::Timeout: ++timeouts; break;
    case Outcome::WrongLength: ++lengthErrors; break;
    case Outcome::CrcError: ++crcErrors; break;
    default: ++badReplies; break;
    }
}

void StationStats::add(const StationStats &o)
{
    sent += o.sent;
    received += o.received;
    good += o.good;
    retries += o.retries;
    giveUps += o.giveUps;
    exceptions += o.exceptions;
    timeouts += o.timeouts;
    crcErrors += o.crcErrors;
    lengthErrors += o.lengthErrors;
    badReplies += o.badReplies;
    lateReplies += o.lateReplies;
    // Both sides use the same indices and bucket bounds, so adding entry by entry is exact.
    for (size_t k = 0; k < exceptionCodes.size(); ++k)
        exceptionCodes[k] += o.exceptionCodes[k];
    for (size_t k = 0; k < replyBuckets.size(); ++k)
        replyBuckets[k] += o.replyBuckets[k];
    replyUsSum += o.replyUsSum;
}

} // namespace host
