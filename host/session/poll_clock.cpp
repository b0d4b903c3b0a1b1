#include "session/poll_clock.h"

#include "output/output_queue.h"

#include <QThread>

#include <cstdarg>
#include <cstdio>

namespace host {

PollClock PollClock::system()
{
    const Demotions::Clock c = Demotions::systemClock();
    PollClock p;
    p.monotonicMs = c.monotonicMs;
    p.epochMs = c.epochMs;
    p.pause = [](const std::atomic<bool> &stop, int ms) {
        for (int waited = 0; waited < ms && !stop; waited += 10)
            QThread::msleep(10);
        return !stop;
    };
    return p;
}

Say standardError()
{
    return [](const QByteArray &line) { output::errorf("%s", line.constData()); };
}

void sayf(const Say &say, const char *format, ...)
{
    va_list list;
    va_start(list, format);
    va_list again;
    va_copy(again, list);
    const int n = std::vsnprintf(nullptr, 0, format, list);
    va_end(list);
    QByteArray text;
    if (n > 0) {
        text.resize(n + 1);
        std::vsnprintf(text.data(), static_cast<std::size_t>(n) + 1, format, again);
        text.resize(n);
    }
    va_end(again);
    if (!text.isEmpty())
        say(text);
}

} // namespace host
