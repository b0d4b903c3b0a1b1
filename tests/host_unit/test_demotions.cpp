// Demotion of a station that keeps giving up, on a clock the test turns.
#include "session/demotions.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <vector>

using namespace host;

namespace {

constexpr qint64 kEpochAtZero = 1700000000000; // the system's time when the monotonic clock reads 0

// One exchange's verdict at `atMs` (or, with `query`, none: only a look at
// the station then), and what the station is told afterwards.
struct Step {
    qint64 atMs;
    int station;
    bool query;
    Outcome outcome;
    bool givenUp;
    bool demoted;         // its frames are not sent now
    qint64 untilMs;       // the end of its demotion on the monotonic clock; -1: not demoted since its last good reply
};

constexpr bool Q = true, N = false;

TEST(Demotions, DemotionBackOffProbeAndRecovery)
{
    const Demotions::Policy several{2, true, 1000, 30000};
    const struct {
        const char *name;
        Demotions::Policy policy;
        std::vector<Step> steps;
    } cases[] = {
        {"two_give_ups_in_a_row_demote_for_the_first_back_off",
         several,
         {{0, 1, N, Outcome::Timeout, true, false, -1},
          {10, 1, N, Outcome::Timeout, true, true, 1010},
          {1009, 1, Q, {}, false, true, 1010},
          // The back-off has passed: the next frame goes out as the probe.
          {1010, 1, Q, {}, false, false, 1010}}},
        {"a_failed_probe_doubles_the_back_off_up_to_the_limit",
         {2, true, 1000, 3000},
         {{0, 1, N, Outcome::CrcError, true, false, -1},
          {0, 1, N, Outcome::Timeout, true, true, 1000},
          {1000, 1, N, Outcome::Timeout, true, true, 3000},
          {3000, 1, N, Outcome::WrongLength, true, true, 6000},
          {6000, 1, N, Outcome::Timeout, true, true, 9000},
          {9000, 1, N, Outcome::Timeout, true, true, 12000}}},
        {"a_probe_failing_before_its_give_up_demotes_again",
         several,
         {{0, 1, N, Outcome::Timeout, true, false, -1},
          {0, 1, N, Outcome::Timeout, true, true, 1000},
          {1000, 1, N, Outcome::Timeout, false, true, 3000}}},
        {"a_good_reply_ends_the_demotion_and_the_run",
         several,
         {{0, 1, N, Outcome::Timeout, true, false, -1},
          {0, 1, N, Outcome::Timeout, true, true, 1000},
          {1000, 1, N, Outcome::Good, false, false, -1},
          {1001, 1, N, Outcome::Timeout, true, false, -1},
          // Demoted again from the first back-off, not the doubled one.
          {1002, 1, N, Outcome::Timeout, true, true, 2002}}},
        {"an_exception_is_the_station_alive",
         several,
         {{0, 1, N, Outcome::Timeout, true, false, -1},
          {1, 1, N, Outcome::Exception, true, false, -1},
          {2, 1, N, Outcome::Timeout, true, false, -1}}},
        {"a_reply_sent_again_is_no_give_up",
         several,
         {{0, 1, N, Outcome::Timeout, false, false, -1},
          {1, 1, N, Outcome::CrcError, false, false, -1},
          {2, 1, N, Outcome::Timeout, false, false, -1},
          {3, 1, N, Outcome::Timeout, true, false, -1}}},
        {"stations_are_demoted_each_on_their_own",
         several,
         {{0, 1, N, Outcome::Timeout, true, false, -1},
          {0, 2, N, Outcome::Timeout, true, false, -1},
          {5, 1, N, Outcome::Timeout, true, true, 1005},
          {6, 2, Q, {}, false, false, -1},
          {7, 2, N, Outcome::Good, false, false, -1},
          {8, 1, Q, {}, false, true, 1005}}},
        {"one_give_up_demotes_with_demote_after_1",
         {1, true, 1000, 30000},
         {{0, 1, N, Outcome::Timeout, true, true, 1000}}},
        {"never_with_demote_after_0",
         {0, true, 1000, 30000},
         {{0, 1, N, Outcome::Timeout, true, false, -1},
          {1, 1, N, Outcome::Timeout, true, false, -1},
          {2, 1, N, Outcome::Timeout, true, false, -1}}},
        {"never_with_one_station",
         {2, false, 1000, 30000},
         {{0, 1, N, Outcome::Timeout, true, false, -1},
          {1, 1, N, Outcome::Timeout, true, false, -1},
          {2, 1, N, Outcome::Timeout, true, false, -1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qint64 now = 0;
        Demotions demotions(c.policy, {[&now] { return now; }, [&now] { return kEpochAtZero + now; }});
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step &s = c.steps[k];
            SCOPED_TRACE(testing::Message() << "step " << k << " at " << s.atMs << " ms");
            now = s.atMs;
            if (!s.query)
                demotions.note(s.station, s.outcome, s.givenUp);
            EXPECT_EQ(demotions.isDemoted(s.station), s.demoted);
            EXPECT_EQ(demotions.demotedUntilEpochMs(s.station), s.untilMs < 0 ? 0 : kEpochAtZero + s.untilMs);
        }
    }
}

// The note to the user is made when a verdict demotes, not on every frame
// while demoted; the time it names is the one every frame shows meanwhile.
TEST(Demotions, SaysWhenItDemotesAndUntilWhen)
{
    qint64 now = 0;
    Demotions demotions({2, true, 1000, 30000}, {[&now] { return now; }, [&now] { return kEpochAtZero + now; }});
    EXPECT_FALSE(demotions.note(7, Outcome::Timeout, true));
    EXPECT_TRUE(demotions.until(7).isEmpty());
    EXPECT_TRUE(demotions.note(7, Outcome::Timeout, true));
    const QString shown = QDateTime::fromMSecsSinceEpoch(kEpochAtZero + 1000).toString(QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(demotions.until(7), shown);
    now = 500;
    EXPECT_EQ(demotions.until(7), shown);
    now = 1000;
    EXPECT_TRUE(demotions.note(7, Outcome::Timeout, true));
    EXPECT_FALSE(demotions.note(7, Outcome::Good, false));
}

} // namespace
