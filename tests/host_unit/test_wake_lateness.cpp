// The spin before a frame, sized from the wake-ups it has seen.
#include "line/wake_lateness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace host;

namespace {

constexpr qint64 kStart = 60000, kFloor = 5000, kCeiling = 250000;
constexpr qint64 kAllowed = WakeLateness::kLateAllowedNs;
// Wake-ups later than the allowance by 20, 70 and 130 us.
constexpr qint64 kLate = kAllowed + 20000, kLater = kAllowed + 70000, kLoaded = kAllowed + 130000;

qint64 spinAfter(const std::vector<qint64> &lateNs)
{
    WakeLateness w(kStart, kFloor, kCeiling);
    for (const qint64 late : lateNs)
        w.woke(late);
    return w.spinNs();
}

// A window of wake-ups at quietNs with `late` of them, spread out, at lateNs.
std::vector<qint64> mix(int late, qint64 lateNs, qint64 quietNs)
{
    std::vector<qint64> v(WakeLateness::kWindow, quietNs);
    for (int i = 0; i < late; ++i)
        v[i * (WakeLateness::kWindow / late)] = lateNs;
    return v;
}

TEST(WakeLateness, SpinFollowsTheWakeUpsWithinBounds)
{
    const int window = WakeLateness::kWindow;
    struct Case {
        const char *name;
        std::vector<qint64> late;
        qint64 spin;
    } cases[] = {
        {"no sleeps yet: the start", {}, kStart},
        {"fewer than a resize's worth: still the start", std::vector<qint64>(WakeLateness::kResizeEvery - 1, 1000),
         kStart},
        {"wake-ups later than allowed: the spin makes up the rest", std::vector<qint64>(window, kLate),
         kLate - kAllowed},
        {"a wake-up late beyond the covered share is let go", mix(1, kLoaded, kLate), kLate - kAllowed},
        {"more than the uncovered share late: they are covered", mix(window / 16, kLater, kLate), kLater - kAllowed},
        {"wake-ups within the allowance: the floor", std::vector<qint64>(window, kAllowed), kFloor},
        {"a clock seen going back counts as on time", std::vector<qint64>(window, -5000), kFloor},
        {"milliseconds late: the ceiling, not a spinning core", std::vector<qint64>(window, 3000000), kCeiling},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spinAfter(c.late), c.spin) << c.name;
}

TEST(WakeLateness, OldWakeUpsLeaveTheWindow)
{
    // A load that has passed stops costing spin once a window of quiet
    // wake-ups has followed it; one that comes is followed within a window.
    std::vector<qint64> late(WakeLateness::kWindow, kLoaded);
    const std::vector<qint64> quiet(WakeLateness::kWindow, kLate);
    late.insert(late.end(), quiet.begin(), quiet.end());
    EXPECT_EQ(spinAfter(late), kLate - kAllowed);
    std::vector<qint64> loaded = quiet;
    loaded.insert(loaded.end(), WakeLateness::kWindow, kLoaded);
    EXPECT_EQ(spinAfter(loaded), kLoaded - kAllowed);
}

} // namespace
