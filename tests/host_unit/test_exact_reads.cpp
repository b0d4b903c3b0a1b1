// The reads qx768-poll makes itself: each variable with its own start and
// count, its reply decoded as the driver hands values out.
#include "session/exact_reads.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// Checks the reads made for single variables, from the request bytes through the judged reply to
// the choice of what to ask. Two parameterized suites run over tables: one compares the frame and
// the expected reply length, the other builds the same frame, judges a reply against it and
// compares the decoded values. The last tests use ExactReads, where a refused block turns the
// variables inside it into exact requests.
struct FrameCase {
    const char *name;
    ExactRequest request;
    const char *frame;
    // Station, function and byte count, then the data, then the CRC: 22 bits need 3 data bytes, so
    // 3 + 3 + 2.
    int replyLength;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

const FrameCase kFrames[] = {
    {"inputs_from_an_odd_start", {17, 0, 0x1C4, 22}, "11 02 01 C4 00 16 BB 55", 3 + 3 + 2},
    {"two_coils_inside_a_byte", {1, 1, 8, 2}, "01 01 00 08 00 02 3C 09", 3 + 1 + 2},
    {"holding_registers", {17, 7, 0x160, 3}, "11 03 01 60 00 03 06 B9", 3 + 6 + 2},
    {"area_offset_on_the_wire", {1, 6, 10, 1}, "01 03 4E 2A 00 01 B2 EA", 3 + 2 + 2},
};

class ExactFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(ExactFrame, AsksForExactlyTheVariable)
{
    const FrameCase &c = GetParam();
    EXPECT_EQ(exactReadFrame(c.request), hex(c.frame));
    EXPECT_EQ(exactReplyLength(c.request), c.replyLength);
}

INSTANTIATE_TEST_SUITE_P(, ExactFrame, testing::ValuesIn(kFrames), [](const auto &c) { return c.param.name; });

struct ReplyCase {
    const char *name;
    ExactRequest request;
    const char *reply;
    Outcome outcome;
    const char *values; // good replies: as the driver hands them out
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// In the first case AC is 10101100, read from its lowest bit as 0 0 1 1 0 1 0 1. Only 22 bits were
// asked for, so the top two of the third byte, 35, are dropped. Words arrive high byte first and
// are handed out swapped, 02 2B as 2B 02.
const ReplyCase kReplies[] = {
    {"bits_least_significant_first",
     {17, 0, 0x1C4, 22},
     "11 02 03 AC DB 35 20 18",
     Outcome::Good,
     "00 00 01 01 00 01 00 01 01 01 00 01 01 00 01 01 01 00 01 00 01 01"},
    {"words_low_byte_first", {17, 7, 0x160, 3}, "11 03 06 02 2B 00 01 00 64 99 7A", Outcome::Good, "2B 02 01 00 64 00"},
    {"exception_2", {1, 1, 8, 3}, "01 81 02 C1 91", Outcome::Exception, nullptr},
    {"byte_count_of_another_request", {17, 0, 0x1C4, 22}, "11 02 02 AC DB 45 20", Outcome::WrongLength, nullptr},
    {"wrong_crc", {17, 0, 0x1C4, 22}, "11 02 03 AC DB 35 20 19", Outcome::CrcError, nullptr},
    {"nothing", {17, 0, 0x1C4, 22}, "", Outcome::Timeout, nullptr},
};

class ExactReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(ExactReply, IsJudgedAndDecoded)
{
    const ReplyCase &c = GetParam();
    QByteArray values;
    const Verdict v = judgeExactReply(c.request, exactReadFrame(c.request), hex(c.reply), values);
    EXPECT_EQ(v.outcome, c.outcome) << verdictText(v).toStdString();
    if (c.outcome == Outcome::Good) {
        EXPECT_EQ(toHex(values), toHex(hex(c.values)));
    }
    if (c.outcome == Outcome::Exception) {
        EXPECT_EQ(v.exceptionCode, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(, ExactReply, testing::ValuesIn(kReplies), [](const auto &c) { return c.param.name; });

TEST(ExactReads, ARefusedBlockMakesItsVariablesExactAndNoOthers)
{
    // Coils 9..10 and 11 of station 1, coil 9 of station 2, holding register 5.
    ExactReads reads({{1, 1, 8, 2}, {1, 1, 10, 1}, {2, 1, 8, 1}, {1, 7, 4, 1}}, false, 100);
    EXPECT_FALSE(reads.any());
    // The refused block covers offsets 8 to 15 of area 1 at station 1. The result lists the
    // indexes of variables newly made exact; the third differs in station, the fourth in area.
    EXPECT_EQ(reads.refuse(1, 1, 8, 8), (QList<int>{0, 1}));
    EXPECT_TRUE(reads.exact(0) && reads.exact(1));
    EXPECT_FALSE(reads.exact(2) || reads.exact(3));
    EXPECT_TRUE(reads.refuse(1, 1, 8, 8).isEmpty()); // already exact
    EXPECT_EQ(reads.requests(), (QList<ExactRequest>{{1, 1, 8, 2}, {1, 1, 10, 1}}));
}

TEST(ExactReads, PiecesKeepToTheBlockLengthAndSharedOnesGoOnce)
{
    // 300 words with --block 100, 37 bits with --block 2 (16 bits), twice the same variable.
    const ExactReads reads({{1, 7, 10, 300}, {1, 1, 0x130, 37}, {1, 7, 10, 300}}, true, 100);
    // With true passed, the variables are exact without a refusal. The 300 words split at 10, 110
    // and 210, and the repeated variable adds nothing.
    EXPECT_EQ(reads.requests(), (QList<ExactRequest>{{1, 7, 10, 100}, {1, 7, 110, 100}, {1, 7, 210, 100}, {1, 1, 0x130, 37}}));
    const ExactReads small({{1, 1, 0x130, 37}}, true, 2);
    // 37 bits split as 16 + 16 + 5, starting at 0x130, 0x140 and 0x150.
    EXPECT_EQ(small.requests(), (QList<ExactRequest>{{1, 1, 0x130, 16}, {1, 1, 0x140, 16}, {1, 1, 0x150, 5}}));
}

} // namespace
