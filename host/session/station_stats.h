// What the exchanges with one station came to, counted by verdict.
#ifndef QX768_HOST_STATION_STATS_H
#define QX768_HOST_STATION_STATS_H

#include "session/verdict.h"

#include <QtGlobal>

#include <array>

namespace host {

// The upper bounds of the reply-time buckets, in microseconds; the last
// bucket (past them) takes the rest.
constexpr std::array<qint64, 10> kReplyBucketsUs{5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000,
                                                  2500000, 5000000};

struct StationStats {
    qint64 sent = 0, received = 0, good = 0, retries = 0, giveUps = 0, exceptions = 0, timeouts = 0,
           crcErrors = 0, lengthErrors = 0, badReplies = 0, lateReplies = 0;
    // Exceptions by code; codes past the array count in [0].
    std::array<qint64, 16> exceptionCodes{};
    // The time from a request going out to its reply having come, of the
    // exchanges a reply (or part of one) came to: counts by bucket, and
    // their sum.
    std::array<qint64, kReplyBucketsUs.size() + 1> replyBuckets{};
    qint64 replyUsSum = 0;
    // One exchange: its verdict, whether the request was given up with it
    // (else it goes out again), and the time to its reply (-1: not taken).
    void count(const Verdict &verdict, bool givenUp, qint64 replyUs);
    void add(const StationStats &o);
};

} // namespace host

#endif
