#include "line/wire_clock.h"

#include <windows.h>

namespace host {

namespace wire_clock {

namespace {

// A high-resolution waitable timer wakes within a few hundred microseconds;
// the rest is spun. Without one (before Windows 10 1803) a sleep wakes on the
// system tick, 1 ms with timeBeginPeriod(1), and under Wine later still: the
// spin follows how late the timer has woken, so that the frame goes out on
// time (a late wake at 115200 baud costs a fifth of the exchange).
constexpr qint64 kLeastSpinNs = 500000;
constexpr qint64 kMostSpinNs = 4000000;
constexpr qint64 kNsPerSecond = 1000000000;
constexpr qint64 kNsPerTimerUnit = 100;
constexpr DWORD kHighResolution = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

qint64 ticksPerSecond()
{
    static const qint64 frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<qint64>(f.QuadPart);
    }();
    return frequency;
}

// One timer per waiting thread; null where the system has none.
HANDLE threadTimer()
{
    thread_local HANDLE timer = [] {
        HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
        return t != nullptr ? t : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();
    return timer;
}

} // namespace

qint64 nowNs()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    const qint64 ticks = t.QuadPart;
    const qint64 perSecond = ticksPerSecond();
    return ticks / perSecond * kNsPerSecond + ticks % perSecond * kNsPerSecond / perSecond;
}

void waitUntil(qint64 deadlineNs)
{
    // Grows at once to a quarter more than the latest late wake, and
    // shrinks by a sixteenth a wait while the timer keeps time.
    thread_local qint64 spinNs = kLeastSpinNs;
    const qint64 wakeNs = deadlineNs - spinNs;
    const qint64 sleepNs = wakeNs - nowNs();
    HANDLE timer = threadTimer();
    if (sleepNs > 0 && timer != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -(sleepNs / kNsPerTimerUnit); // negative: relative
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
            const qint64 lateNs = nowNs() - wakeNs;
            spinNs = qBound(kLeastSpinNs, qMax(lateNs + lateNs / 4, spinNs - spinNs / 16), kMostSpinNs);
        }
    }
    while (nowNs() < deadlineNs) {
    }
}

void keepTimersTight()
{
    // The system tick at 1 ms for the timers that are not high-resolution.
    timeBeginPeriod(1);
}

void stayBehindTheLine()
{
    // Windows lifts a thread whose wait has ended above the others of its
    // priority for a while: nothing to do.
}

} // namespace wire_clock

} // namespace host
