// The display's thread under a real-time policy goes below the line's.
#include "line/wire_clock.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <thread>

using namespace host;

namespace {

struct Policy {
    int policy = SCHED_OTHER;
    int priority = 0;
};

// Runs stayBehindTheLine on a new thread that starts with `before`; false
// when this system does not let the test set it.
bool afterStayingBehind(const Policy &before, Policy &after)
{
    bool set = false;
    std::thread t([&] {
        const sched_param p{before.priority};
        if (pthread_setschedparam(pthread_self(), before.policy, &p) != 0)
            return;
        set = true;
        wire_clock::stayBehindTheLine();
        sched_param now{};
        pthread_getschedparam(pthread_self(), &after.policy, &now);
        after.priority = now.sched_priority;
    });
    t.join();
    return set;
}

TEST(StayBehindTheLine, OneStepBelowTheInheritedRealTimePriority)
{
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    struct Case {
        const char *name;
        Policy before, after;
    } cases[] = {
        {"normal policy: unchanged", {SCHED_OTHER, 0}, {SCHED_OTHER, 0}},
        {"FIFO: one step below", {SCHED_FIFO, 10}, {SCHED_FIFO, 9}},
        {"round robin: one step below", {SCHED_RR, 10}, {SCHED_RR, 9}},
        {"the lowest FIFO priority: the normal policy", {SCHED_FIFO, lowest}, {SCHED_OTHER, 0}},
    };
    for (const Case &c : cases) {
        Policy after;
        if (!afterStayingBehind(c.before, after)) {
            if (c.before.policy == SCHED_OTHER)
                ADD_FAILURE() << c.name;
            continue; // no privilege to set a real-time policy here
        }
        EXPECT_EQ(after.policy, c.after.policy) << c.name;
        EXPECT_EQ(after.priority, c.after.priority) << c.name;
    }
}

} // namespace
