// A station's counters, as one exchange's verdict adds to them.
#include "session/station_stats.h"

#include <gtest/gtest.h>

#include <string>

using namespace host;

namespace {

// The counters that are not zero, by name, in a fixed order.
std::string nonZero(const StationStats &s)
{
    std::string out;
    auto put = [&out](const std::string &name, qint64 n) {
        if (n != 0)
            out += (out.empty() ? "" : " ") + name + "=" + std::to_string(n);
    };
    put("sent", s.sent);
    put("received", s.received);
    put("good", s.good);
    put("retries", s.retries);
    put("giveUps", s.giveUps);
    put("exceptions", s.exceptions);
    put("timeouts", s.timeouts);
    put("crcErrors", s.crcErrors);
    put("lengthErrors", s.lengthErrors);
    put("badReplies", s.badReplies);
    put("lateReplies", s.lateReplies);
    for (size_t k = 0; k < s.exceptionCodes.size(); ++k)
        put("code[" + std::to_string(k) + "]", s.exceptionCodes[k]);
    for (size_t k = 0; k < s.replyBuckets.size(); ++k)
        put("bucket[" + std::to_string(k) + "]", s.replyBuckets[k]);
    put("replyUsSum", s.replyUsSum);
    return out;
}

TEST(StationStats, OneExchangeCountsByItsVerdict)
{
    const struct {
        const char *name;
        Outcome outcome;
        int received, exceptionCode;
        bool givenUp;
        qint64 replyUs;
        const char *counted;
    } cases[] = {
        {"good", Outcome::Good, 9, 0, false, 3000, "sent=1 received=1 good=1 bucket[0]=1 replyUsSum=3000"},
        {"good_on_a_bucket_bound", Outcome::Good, 9, 0, false, 5000,
         "sent=1 received=1 good=1 bucket[0]=1 replyUsSum=5000"},
        {"good_just_past_a_bound", Outcome::Good, 9, 0, false, 5001,
         "sent=1 received=1 good=1 bucket[1]=1 replyUsSum=5001"},
        {"good_past_the_last_bound", Outcome::Good, 9, 0, false, 5000001,
         "sent=1 received=1 good=1 bucket[10]=1 replyUsSum=5000001"},
        {"good_broadcast_nothing_came", Outcome::Good, 0, 0, false, 200, "sent=1 good=1"},
        {"good_time_not_taken", Outcome::Good, 9, 0, false, -1, "sent=1 received=1 good=1"},
        {"timeout_sent_again", Outcome::Timeout, 0, 0, false, 1000000, "sent=1 retries=1 timeouts=1"},
        {"timeout_given_up", Outcome::Timeout, 0, 0, true, 1000000, "sent=1 giveUps=1 timeouts=1"},
        {"crc_error", Outcome::CrcError, 9, 0, false, 12000,
         "sent=1 received=1 retries=1 crcErrors=1 bucket[2]=1 replyUsSum=12000"},
        {"wrong_length", Outcome::WrongLength, 3, 0, true, 7000,
         "sent=1 received=1 giveUps=1 lengthErrors=1 bucket[1]=1 replyUsSum=7000"},
        {"bad_reply", Outcome::BadReply, 9, 0, false, -1, "sent=1 received=1 retries=1 badReplies=1"},
        {"exception_by_its_code", Outcome::Exception, 5, 2, true, 4000,
         "sent=1 received=1 giveUps=1 exceptions=1 code[2]=1 bucket[0]=1 replyUsSum=4000"},
        {"exception_code_15_is_the_last_own_one", Outcome::Exception, 5, 15, true, -1,
         "sent=1 received=1 giveUps=1 exceptions=1 code[15]=1"},
        {"exception_code_past_the_array_in_0", Outcome::Exception, 5, 16, true, -1,
         "sent=1 received=1 giveUps=1 exceptions=1 code[0]=1"},
        {"exception_code_0_in_0", Outcome::Exception, 5, 0, true, -1,
         "sent=1 received=1 giveUps=1 exceptions=1 code[0]=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Verdict v;
        v.outcome = c.outcome;
        v.received = c.received;
        v.exceptionCode = c.exceptionCode;
        StationStats s;
        s.count(v, c.givenUp, c.replyUs);
        EXPECT_EQ(nonZero(s), c.counted);
    }
}

// The totals over stations are every counter's sum, the buckets and codes
// each by their own index.
TEST(StationStats, AddSumsEveryCounter)
{
    Verdict good;
    good.outcome = Outcome::Good;
    good.received = 9;
    Verdict exception;
    exception.outcome = Outcome::Exception;
    exception.received = 5;
    exception.exceptionCode = 4;
    StationStats a, b;
    a.count(good, false, 3000);
    a.count(exception, true, 60000);
    b.count(good, false, 4000);
    b.lateReplies = 2;
    a.add(b);
    EXPECT_EQ(nonZero(a), "sent=3 received=3 good=2 giveUps=1 exceptions=1 lateReplies=2 code[4]=1 bucket[0]=2 "
                          "bucket[4]=1 replyUsSum=67000");
}

} // namespace
