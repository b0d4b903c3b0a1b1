// The verdict of one exchange: the driver's result code decides good or
// not, the bytes say why, in the words the user reads.
#include "session/verdict.h"
#include "support/hex.h"

#include "ostrel_qx768/records.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// A read of two holding registers at 100 from station 1, expecting 9 bytes.
constexpr const char *kRead = "01 03 00 64 00 02 85 D4";

TEST(Verdict, FromTheResultCodeAndTheBytes)
{
    const struct {
        const char *name;
        const char *reply;
        int replyLength;
        bool recordFraming;
        int code;
        const char *text;
        const char *key;
    } cases[] = {
        {"good", "01 03 04 00 0A 00 0B 9B F6", 9, false, ResultLocalGood, "good", "good"},
        {"good_foreign", "01 03 04 00 0A 00 0B 9B F6", 9, false, ResultForeignGood, "good", "good"},
        {"good_broadcast", "", 0, false, ResultLocalGood, "good", "good"},
        {"timeout", "", 9, false, ResultLocalNoReply, "timeout", "timeout"},
        {"exception", "01 83 02 C0 F1", 9, false, ResultLocalWrongLength,
         "exception 2 (illegal data address)", "exception"},
        {"exception_unnamed", "01 83 07 00 F2", 9, false, ResultRetry, "exception 7 (exception 7)", "exception"},
        {"exception_with_a_wrong_crc", "01 83 02 C0 F0", 9, false, ResultRetry, "wrong length (5 of 9 bytes)",
         "wrong_length"},
        {"cut_short", "01 03 04 00", 9, false, ResultRetry, "wrong length (4 of 9 bytes)", "wrong_length"},
        {"crc_error", "01 03 04 00 0A 00 0B 9B F7", 9, false, ResultLocalBadReply, "CRC error", "crc_error"},
        {"wrong_station", "02 03 04 00 0A 00 0B A8 F6", 9, false, ResultRetry, "bad reply (wrong station 2)",
         "bad_reply"},
        {"wrong_function", "01 04 04 00 0A 00 0B 9A 41", 9, false, ResultRetry, "bad reply (wrong function 4)",
         "bad_reply"},
        {"wrong_count", "01 03 05 00 0A 00 0B A6 36", 9, false, ResultRetry, "bad reply (wrong byte count or echo)",
         "bad_reply"},
        {"record_framing_is_not_judged_by_bytes", "01 83 02 C0 F1 00 00 00 00", 9, true, ResultRetry,
         "bad reply (checksum or fields)", "bad_reply"},
    };
    for (const auto &c : cases) {
        const Verdict v = judgeReply(hex(kRead), hex(c.reply), c.replyLength, c.recordFraming, c.code);
        EXPECT_EQ(verdictText(v), qs(c.text)) << c.name;
        EXPECT_EQ(outcomeKey(v.outcome), qs(c.key)) << c.name;
    }
}

TEST(Verdict, ExceptionNames)
{
    const struct {
        int code;
        const char *name;
    } cases[] = {{1, "illegal function"},       {2, "illegal data address"},
                 {3, "illegal data value"},     {4, "server device failure"},
                 {6, "server device busy"},     {11, "gateway target device failed to respond"},
                 {7, "exception 7"},            {0, "exception 0"}};
    for (const auto &c : cases)
        EXPECT_EQ(exceptionName(c.code), qs(c.name)) << c.code;
}

// A status in full (JSON, CSV) and as the table shows it in the columns its
// row leaves it: what does not fit goes, the least telling part first.
TEST(Verdict, StatusShortenedToTheRoomItHas)
{
    const auto exception = [](int code) { return Verdict{Outcome::Exception, code, 0, 0, QString()}; };
    const Verdict timeout{Outcome::Timeout, 0, 0, 0, QString()};
    const Verdict wrongLength{Outcome::WrongLength, 0, 255, 7, QString()};
    const Verdict demoted{Outcome::Demoted, 0, 0, 0, qs("12:04:31")};
    const Verdict badReply{Outcome::BadReply, 0, 0, 0, qs("wrong byte count or echo")};
    const struct {
        const char *name;
        Verdict verdict;
        const char *staleTime; // "" for a value never good
        int width;
        const char *full;
        const char *shown;
    } cases[] = {
        {"fits_as_it_is", exception(2), "", 34, "exception 2 (illegal data address)",
         "exception 2 (illegal data address)"},
        {"name_in_fewer_words", exception(2), "", 33, "exception 2 (illegal data address)",
         "exception 2 (illegal address)"},
        {"long_name_in_fewer_words", exception(11), "", 32, "exception 11 (gateway target device failed to respond)",
         "exception 11 (gateway target)"},
        {"name_goes", exception(11), "", 22, "exception 11 (gateway target device failed to respond)", "exception 11"},
        {"unnamed_code", exception(7), "", 22, "exception 7 (exception 7)", "exception 7"},
        {"stale_since_becomes_since", timeout, "10:04:05.120", 32, "timeout, stale since 10:04:05.120",
         "timeout, since 10:04:05.120"},
        {"name_goes_then_stale_shortened", exception(11), "10:04:05.120", 32,
         "exception 11 (gateway target device failed to respond), stale since 10:04:05.120",
         "exception 11, since 10:04:05.120"},
        {"short_name_and_since", exception(2), "10:04:05.120", 49,
         "exception 2 (illegal data address), stale since 10:04:05.120",
         "exception 2 (illegal address), since 10:04:05.120"},
        {"name_goes_and_stale_stays", exception(11), "10:04:05.120", 38,
         "exception 11 (gateway target device failed to respond), stale since 10:04:05.120",
         "exception 11, stale since 10:04:05.120"},
        {"detail_goes_before_the_time", wrongLength, "10:04:05.120", 32,
         "wrong length (255 of 7 bytes), stale since 10:04:05.120", "wrong length, since 10:04:05.120"},
        {"detail_alone_goes", badReply, "", 32, "bad reply (wrong byte count or echo)", "bad reply"},
        {"the_time_goes_last", demoted, "10:04:05.120", 32, "demoted until 12:04:31, stale since 10:04:05.120",
         "demoted until 12:04:31"},
        {"no_width_no_limit", exception(11), "", -1, "exception 11 (gateway target device failed to respond)",
         "exception 11 (gateway target device failed to respond)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(statusLine(c.verdict, qs(c.staleTime)), qs(c.full)) << c.name;
        const QString shown = statusLine(c.verdict, qs(c.staleTime), c.width);
        EXPECT_EQ(shown, qs(c.shown)) << c.name;
        if (c.width >= 0) {
            EXPECT_LE(shown.size(), c.width) << c.name;
        }
    }
}

} // namespace
