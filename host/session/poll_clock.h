// The poller's time: what it reads of the clocks and how it waits, handed
// in, so that its parts run in tests without waiting.
#ifndef QX768_HOST_POLL_CLOCK_H
#define QX768_HOST_POLL_CLOCK_H

#include "session/demotions.h"

#include <QByteArray>

#include <atomic>
#include <functional>

namespace host {

struct PollClock {
    // Milliseconds: monotonic, and since the epoch.
    std::function<qint64()> monotonicMs;
    std::function<qint64()> epochMs;
    // Waits `ms`, ending early once `stop` is set; false when it was.
    std::function<bool(const std::atomic<bool> &stop, int ms)> pause;

    // The steady clock, the system's time, and sleeps of 10 ms that look
    // at `stop` between them.
    static PollClock system();
    Demotions::Clock demotionClock() const { return {monotonicMs, epochMs}; }
};

// One message for standard error, its newline included, as the bytes to
// write.
using Say = std::function<void(const QByteArray &line)>;
// Standard error's queue (output_queue.h).
Say standardError();
// printf into one message for `say`.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void sayf(const Say &say, const char *format, ...);

} // namespace host

#endif
