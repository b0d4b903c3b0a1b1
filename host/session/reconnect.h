// A lost line opened again: closed, then tried after a wait that starts at
// 250 ms and doubles after each failed try up to 5 s, until it opens or the
// poller is stopped. What the values shown do meanwhile is the caller's.
#ifndef QX768_HOST_RECONNECT_H
#define QX768_HOST_RECONNECT_H

#include "line/transport.h"
#include "session/frame_log.h"
#include "session/poll_clock.h"

#include <atomic>
#include <functional>

namespace host {

// The wait before the try after one of `waitMs` failed.
int nextReconnectWait(int waitMs);
constexpr int kReconnectFirstMs = 250;
constexpr int kReconnectLimitMs = 5000;

class Reconnect {
public:
    struct Hooks {
        // The line went down (once), and each failed try after.
        std::function<void(qint64 sinceEpochMs)> down;
        std::function<void()> stillDown;
    };
    // `enabled` false: a lost line ends the poll.
    Reconnect(Transport &line, FrameLog &log, const PollClock &clock, const Say &say, bool enabled);

    // The line was lost (`why`): true once it is open again; false when
    // reconnecting is off or `stop` was set.
    bool run(const std::atomic<bool> &stop, const QString &why, const Hooks &hooks);

private:
    Transport &line;
    FrameLog &log;
    const PollClock &clock;
    const Say &say;
    bool enabled;
};

} // namespace host

#endif
