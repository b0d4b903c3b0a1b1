// The several-stations mode's merged reads: runs of adjacent variables of
// one station and area, by the one-station rebuild's rule.
#include "session/merged_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace host;

namespace {

// Checks how mergedReads gathers variables into the runs that are read in one go. list() makes its
// input from plain numbers and runs() writes the result back as short texts, so a case compares
// the number, order, start and length of the runs at once. The other two tests look at which
// variable's texts a run keeps and at how many runs a long list needs.
struct Var {
    int station, area, address, count; // address one-based
};

QList<ReadVarInfo> list(const std::vector<Var> &vars)
{
    QList<ReadVarInfo> out;
    for (const Var &v : vars) {
        // The braces clear the members not set below, so no stray value can affect the merging.
        ReadVarInfo r{};
        r.station = static_cast<unsigned char>(v.station);
        r.areaType = static_cast<unsigned char>(v.area);
        r.addressText = QString::number(v.address);
        // Numbered by place in the input, from v0, so that a run can be traced to its variable
        // after sorting.
        r.hostText = QStringLiteral("v%1").arg(out.size());
        r.count = v.count;
        out.append(r);
    }
    return out;
}

// "station/area/address/count" of each run, in order.
std::vector<std::string> runs(const QList<ReadVarInfo> &merged)
{
    std::vector<std::string> out;
    for (const ReadVarInfo &r : merged)
        out.push_back(std::to_string(r.station) + "/" + std::to_string(r.areaType) + "/" +
                      r.addressText.toStdString() + "/" + std::to_string(r.count));
    return out;
}

TEST(MergedReads, RunsByTheMergeRule)
{
    // Words 100 to 199 span exactly 100 and stay one run; 100 to 200 span 101 and split. Bits are
    // widened to whole bytes first: 3-4 and 12 become 1 to 16. Bits 3 to 102 become 1 to 104, cut
    // at 2 bytes into six runs of 16 and one of 8. A block of 1000 still gives 125 words at most,
    // so 200 become 125 and 75.
    const struct {
        const char *name;
        std::vector<Var> vars;
        // Counted in words for register areas but in bytes for bit areas: with 2, bits 1 to 8 and
        // 17 would need 3 bytes and stay apart.
        int block;
        std::vector<std::string> expected;
    } cases[] = {
        {"adjacent words", {{1, 7, 1, 1}, {1, 7, 2, 1}, {1, 7, 3, 2}}, 100, {"1/7/1/4"}},
        {"a gap is read along", {{1, 7, 100, 1}, {1, 7, 199, 1}}, 100, {"1/7/100/100"}},
        {"beyond the block length a new run", {{1, 7, 100, 1}, {1, 7, 200, 1}}, 100, {"1/7/100/1", "1/7/200/1"}},
        {"unsorted and inside another", {{1, 7, 10, 1}, {1, 7, 1, 20}, {1, 7, 5, 2}}, 100, {"1/7/1/20"}},
        {"stations apart", {{1, 7, 1, 1}, {2, 7, 2, 1}, {1, 7, 2, 1}}, 100, {"1/7/1/2", "2/7/2/1"}},
        {"areas apart", {{1, 7, 1, 1}, {1, 9, 2, 1}}, 100, {"1/7/1/1", "1/9/2/1"}},
        {"a long variable cut into blocks", {{1, 7, 1, 250}}, 100, {"1/7/1/100", "1/7/101/100", "1/7/201/50"}},
        {"never more than one read carries", {{1, 5, 1, 200}}, 1000, {"1/5/1/125", "1/5/126/75"}},
        {"bits start on a byte and count whole bytes", {{1, 1, 3, 2}, {1, 1, 12, 1}}, 100, {"1/1/1/16"}},
        {"bits: the limit is in bytes", {{1, 1, 1, 8}, {1, 1, 17, 1}}, 2, {"1/1/1/8", "1/1/17/8"}},
        {"block length below 1 taken as 1", {{1, 7, 1, 1}, {1, 7, 2, 1}}, 0, {"1/7/1/1", "1/7/2/1"}},
        {"an area without a map handed on", {{1, 12, 1, 3}, {1, 7, 1, 1}}, 100, {"1/12/1/3", "1/7/1/1"}},
        // Widened to whole bytes before it is cut: runs of 16 bits, not of 24
        // from pieces that start off a byte.
        {"a long bit variable off a byte boundary",
         {{1, 1, 3, 100}},
         2,
         {"1/1/1/16", "1/1/17/16", "1/1/33/16", "1/1/49/16", "1/1/65/16", "1/1/81/16", "1/1/97/8"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runs(mergedReads(list(c.vars), c.block)), c.expected) << c.name;
}

TEST(MergedReads, ARunKeepsTheTextsOfTheVariableThatOpenedIt)
{
    // The second variable has the lower address, so after sorting it opens the run, and its name
    // v1 is the one expected.
    const QList<ReadVarInfo> merged = mergedReads(list({{1, 7, 5, 1}, {1, 7, 4, 1}}), 100);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.at(0).hostText, QStringLiteral("v1"));
    EXPECT_EQ(merged.at(0).addressText, QStringLiteral("4"));
}

TEST(MergedReads, AThousandConsecutiveWordsTakeAsManyRunsAsBlocks)
{
    std::vector<Var> vars;
    for (int i = 0; i < 1000; ++i)
        vars.push_back({1, 7, i + 1, 1});
    // Eight full runs of 123 cover 984 words, and the ninth takes the last 16.
    EXPECT_EQ(mergedReads(list(vars), 123).size(), 9);
}

} // namespace
