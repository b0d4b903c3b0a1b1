#include "line/wire_clock.h"

#include <windows.h>

namespace wire_clock {

namespace {

// A high-resolution waitable timer wakes within a few hundred microseconds;
// the rest is spun. Without one (before Windows 10 1803) a sleep wakes on the
// system tick, 1 ms with timeBeginPeriod(1), and the spin is longer.
constexpr qint64 kSpinNs = 500000;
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
    const qint64 sleepNs = deadlineNs - kSpinNs - nowNs();
    HANDLE timer = threadTimer();
    if (sleepNs > 0 && timer != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -(sleepNs / kNsPerTimerUnit); // negative: relative
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(timer, INFINITE);
    }
    while (nowNs() < deadlineNs) {
    }
}

void keepTimersTight()
{
    // The system tick at 1 ms for the timers that are not high-resolution.
    timeBeginPeriod(1);
}

} // namespace wire_clock
