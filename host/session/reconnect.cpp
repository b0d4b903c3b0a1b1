/*
 * Closes a lost line and blocks the caller while it tries to open it again, reporting through the
 * hooks and the log. The clock supplies both the waits and the times.
 */
#include "session/reconnect.h"

#include <QtGlobal>

namespace host {

int nextReconnectWait(int waitMs)
{
    // From 250 the waits run 500, 1000, 2000, 4000, then stay at 5000.
    return qMin(2 * waitMs, kReconnectLimitMs);
}

Reconnect::Reconnect(Transport &l, FrameLog &g, const PollClock &c, const Say &s, bool e)
    : line(l), log(g), clock(c), say(s), enabled(e)
{
}

bool Reconnect::run(const std::atomic<bool> &stop, const QString &why, const Hooks &hooks)
{
    sayf(say, "qx768-poll: line %s lost: %s%s\n", qPrintable(line.describe()), qPrintable(why),
         enabled ? "; reconnecting" : "");
    line.close();
    hooks.down(clock.epochMs());
    if (!enabled)
        return false;
    // Monotonic time keeps a change of the wall clock out of the reported outage.
    const qint64 downAt = clock.monotonicMs();
    int waitMs = kReconnectFirstMs;
    for (;;) {
        if (!clock.pause(stop, waitMs))
            return false;
        QString error, note;
        if (line.open(error, note)) {
            log.lineOpened();
            break;
        }
        // Doubled before the message, which names the wait still to come.
        waitMs = nextReconnectWait(waitMs);
        sayf(say, "qx768-poll: %s; next try in %d ms\n", qPrintable(error), waitMs);
        hooks.stillDown();
    }
    sayf(say, "qx768-poll: line %s back after %.1f s\n", qPrintable(line.describe()),
         static_cast<double>(clock.monotonicMs() - downAt) / 1000.0);
    return true;
}

} // namespace host
