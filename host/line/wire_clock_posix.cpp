#include "line/wire_clock.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace wire_clock {

namespace {

// A sleep wakes up this much late or more (timer, scheduler); the rest is
// spun, a few per cent of a core at the highest exchange rates.
constexpr qint64 kSpinNs = 60000;
constexpr qint64 kNsPerSecond = 1000000000;

} // namespace

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<qint64>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

void waitUntil(qint64 deadlineNs)
{
    const qint64 wake = deadlineNs - kSpinNs;
    if (wake > nowNs()) {
        const timespec at{static_cast<time_t>(wake / kNsPerSecond), static_cast<long>(wake % kNsPerSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    while (nowNs() < deadlineNs) {
    }
}

void keepTimersTight()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

} // namespace wire_clock
