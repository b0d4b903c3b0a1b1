// Time on the line: a monotonic clock in nanoseconds and a wait until a
// point of it, so that a frame goes out when its silence has passed, not
// that long after the host got round to waiting.
#ifndef QX768_HOST_WIRE_CLOCK_H
#define QX768_HOST_WIRE_CLOCK_H

#include <QtGlobal>

namespace host {

namespace wire_clock {

// CLOCK_MONOTONIC, in nanoseconds.
qint64 nowNs();

// Returns at `deadlineNs` (or at once when it has passed): an absolute sleep
// to shortly before it, then a spin over the last microseconds, which no
// sleep wakes up in time for.
void waitUntil(qint64 deadlineNs);

// For the calling thread: timers fire when asked, not up to 50 us late
// (the kernel's default slack). Call it on the thread that waits.
void keepTimersTight();

// For a thread that must never hold the waiting one back (the display):
// under a real-time policy, which does not let one thread preempt another of
// the same priority, it goes one step below the priority it inherited, so
// that a render on the same core does not delay the wake-up before a frame.
// Nothing otherwise: there the scheduler lets a thread that slept go first.
void stayBehindTheLine();

} // namespace wire_clock

} // namespace host

#endif
