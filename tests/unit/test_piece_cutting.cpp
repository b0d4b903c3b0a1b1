#include "varlist/piece_cutting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qx768;

namespace {

struct CutCase {
    const char *name;
    PieceCut cut;
    long long count;              // pieces made
    std::vector<Piece> first;     // the first pieces, in order
    Piece last;                   // the last piece made (when count > 0)
};

constexpr long long kMax = 2147483647;

const CutCase kCutCases[] = {
    {"within_the_limit", {4, 3, 10, 1, 512, false}, 1, {{4, 3}}, {4, 3}},
    {"exactly_the_limit", {4, 10, 10, 1, 512, false}, 1, {{4, 10}}, {4, 10}},
    {"exact_multiple", {0, 8, 4, 1, 512, false}, 2, {{0, 4}, {4, 4}}, {4, 4}},
    {"remainder_last", {0, 10, 4, 1, 512, false}, 3, {{0, 4}, {4, 4}, {8, 2}}, {8, 2}},
    {"bytes_of_bits_step_by_8L", {0, 25, 10, 8, 8192, false}, 3, {{0, 10}, {80, 10}, {160, 5}}, {160, 5}},
    {"bits_one_per_piece", {10, 3, 1, 1, 2048, false}, 3, {{10, 1}, {11, 1}, {12, 1}}, {12, 1}},
    {"empty_kept", {2, 0, 10, 1, 512, true}, 1, {{2, 0}}, {2, 0}},
    {"empty_dropped", {2, 0, 10, 1, 512, false}, 0, {}, {}},
    {"negative_length", {2, -8, 10, 1, 512, true}, 0, {}, {}},
    {"stops_at_the_area_end", {499, kMax, 10, 1, 512, false}, 2, {{499, 10}, {509, 10}}, {509, 10}},
    {"last_made_piece_keeps_the_full_limit", {505, 30, 10, 1, 512, false}, 1, {{505, 10}}, {505, 10}},
    {"start_at_the_end", {512, 4, 10, 1, 512, false}, 0, {}, {}},
    {"unknown_area_stops_at_65536", {0, kMax, 1, 1, 65536, false}, 65536, {{0, 1}, {1, 1}}, {65535, 1}},
    {"bit_bytes_near_the_end", {2040, kMax, 1, 8, 2048, false}, 1, {{2040, 1}}, {2040, 1}},
    {"negative_start_of_an_unknown_area", {-5, 3, 10, 1, 65536, false}, 1, {{-5, 3}}, {-5, 3}},
    {"huge_limit", {0, 7, kMax, 8, 8192, false}, 1, {{0, 7}}, {0, 7}},
};

void PrintTo(const CutCase &row, std::ostream *os) { *os << row.name; }

class PieceCutting : public ::testing::TestWithParam<CutCase> {};

} // namespace

TEST_P(PieceCutting, Table)
{
    const CutCase &c = GetParam();
    const long long n = pieceCount(c.cut);
    ASSERT_EQ(n, c.count);
    for (std::size_t k = 0; k < c.first.size(); ++k) {
        SCOPED_TRACE(k);
        const Piece p = pieceAt(c.cut, static_cast<long long>(k));
        EXPECT_EQ(p.start, c.first[k].start);
        EXPECT_EQ(p.length, c.first[k].length);
    }
    if (n > 0) {
        const Piece p = pieceAt(c.cut, n - 1);
        EXPECT_EQ(p.start, c.last.start);
        EXPECT_EQ(p.length, c.last.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PieceCutting, ::testing::ValuesIn(kCutCases),
                         [](const auto &row) { return std::string(row.param.name); });
