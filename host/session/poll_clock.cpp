/*
 * Binds the poller's clocks, waiting and messages to the real system; a Poller uses these when its
 * caller hands in no others.
 */
#include "session/poll_clock.h"

#include "output/output_queue.h"

#include <QThread>

#include <cstdarg>

namespace host {

PollClock PollClock::system()
{
    const Demotions::Clock c = Demotions::systemClock();
    PollClock p;
    p.monotonicMs = c.monotonicMs;
    p.epochMs = c.epochMs;
    p.pause = [](const std::atomic<bool> &stop, int ms) {
        // Counts sleeps, not elapsed time: 25 ms takes three sleeps, and 0 sleeps not at all but
        // still reports `stop`.
        for (int waited = 0; waited < ms && !stop; waited += 10)
            QThread::msleep(10);
        return !stop;
    };
    return p;
}

Say standardError()
{
    return [](const QByteArray &line) { output::err(line); };
}

void sayf(const Say &say, const char *format, ...)
{
    va_list list;
    va_start(list, format);
    const QByteArray text = output::vformat(format, list);
    va_end(list);
    if (!text.isEmpty())
        say(text);
}

} // namespace host
