#include "line/wire_clock.h"

#include "line/wake_lateness.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace host {

namespace wire_clock {

namespace {

// A sleep wakes up tens of microseconds late (timer, scheduler): the spin
// starts long enough for a busy machine and then follows what this one
// shows (wake_lateness.h). Past the ceiling a frame goes out late rather than
// a core spinning.
constexpr qint64 kStartSpinNs = 60000;
constexpr qint64 kFloorSpinNs = 0;
constexpr qint64 kCeilingSpinNs = 250000;
constexpr qint64 kNsPerSecond = 1000000000;

// Between two looks at the clock: the spin reads it less often and leaves
// the core's other hardware thread more of the core.
inline void relax()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

} // namespace

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<qint64>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

void waitUntil(qint64 deadlineNs)
{
    // Each waiting thread learns its own wake-ups (a real-time thread wakes
    // sooner than one at normal priority).
    thread_local WakeLateness lateness(kStartSpinNs, kFloorSpinNs, kCeilingSpinNs);
    const qint64 wake = deadlineNs - lateness.spinNs();
    qint64 now = nowNs();
    if (wake > now) {
        const timespec at{static_cast<time_t>(wake / kNsPerSecond), static_cast<long>(wake % kNsPerSecond)};
        int slept;
        while ((slept = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr)) == EINTR) {
        }
        now = nowNs();
        if (slept == 0)
            lateness.woke(now - wake);
    }
    while (now < deadlineNs) {
        relax();
        relax();
        relax();
        relax();
        now = nowNs();
    }
}

void keepTimersTight()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void stayBehindTheLine()
{
    int policy = SCHED_OTHER;
    sched_param p{};
    if (pthread_getschedparam(pthread_self(), &policy, &p) != 0 || (policy != SCHED_FIFO && policy != SCHED_RR))
        return;
    // Lowering a priority needs no privilege; below the lowest real-time one
    // is the normal policy.
    if (p.sched_priority > sched_get_priority_min(policy)) {
        --p.sched_priority;
        pthread_setschedparam(pthread_self(), policy, &p);
    } else {
        const sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    }
}

} // namespace wire_clock

} // namespace host
