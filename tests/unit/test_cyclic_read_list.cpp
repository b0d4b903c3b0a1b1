/*
 * Checks the read blocks that reCreatReadVarList makes from a host's variables, in the one-station
 * form, which sorts and merges, and the several-stations form, which keeps each variable's own
 * blocks in input order. Tests set info, call rebuild for the block count and compare
 * driver->readVarList entry by entry. Changes to info stay in force for the later rebuilds of the
 * same test, so the order of its steps matters.
 */
#include "support/driver_fixture.h"
#include "driver/list_calls.h"

using qx768::reCreatReadVarList;

namespace {

// An expected block. The start is zero-based, in bits for a bit area, but the length then counts
// bytes: bits 99 to 101 lie in byte 12, hence start 96 and length 1. A null hostText is not
// compared.
struct Block {
    int areaType, start, length, station;
    const char *hostText;
};

class CyclicReadList : public DriverTest {
protected:
    int rebuild(const QList<ReadVarInfo> &vars) { return reCreatReadVarList(*driver, &vars); }

    void expectBlocks(const std::vector<Block> &want)
    {
        // Stops here on a wrong size, before at() could run past the list; the assertion leaves
        // only this helper, and the calling test goes on.
        ASSERT_EQ(driver->readVarList.size(), static_cast<int>(want.size()));
        for (std::size_t i = 0; i < want.size(); ++i) {
            const QueuedRequest &r = driver->readVarList.at(static_cast<int>(i));
            SCOPED_TRACE(i);
            EXPECT_EQ(r.areaType, want[i].areaType);
            EXPECT_EQ(r.startAddress, want[i].start);
            EXPECT_EQ(r.length, want[i].length);
            EXPECT_EQ(r.station, want[i].station);
            if (want[i].hostText) {
                EXPECT_EQ(r.hostText, qs(want[i].hostText));
            }
            EXPECT_EQ(r.sourceKind, 0);
            EXPECT_EQ(r.sourceId, -1);
            EXPECT_EQ(r.operation, 0);
            EXPECT_EQ(r.tag, info.localTag);
            // The OR is 0 only when all three fields are 0.
            EXPECT_EQ(r.aux1 | r.aux2 | r.resultCode, 0);
            EXPECT_TRUE(r.data.isEmpty());
        }
    }

    // Deliberately unsorted, with word and bit areas mixed; address "0" has no zero-based form and
    // yields no block.
    QList<ReadVarInfo> workedExample(int station)
    {
        return {var(6, "21", 25, station), var(6, "1", 2, station),  var(1, "5", 10, station),
                var(6, "6", 1, station),   var(1, "30", 5, station), var(12, "3", 4, station),
                var(6, "5", 3, station),   var(1, "100", 3, station), var(6, "0", 1, station)};
    }
};

} // namespace

TEST_F(CyclicReadList, WorkedExampleOneStation)
{
    // Set to nonzero values so that the reset by a rebuild shows.
    info.scanDone = 1;
    driver->completedCount = 5;
    EXPECT_EQ(rebuild(workedExample(9)), 6);
    // Area 1 needs bits 4 to 13 and 29 to 33, that is bytes 0, 1, 3 and 4, merged into 5 bytes. In
    // area 6, words 0 to 6 merge, while the 25 words from 20 are cut into 10, 10 and 5. Blocks
    // carry station 1, not the variables' 9.
    expectBlocks({{1, 0, 5, 1, "var@5"},
                  {1, 96, 1, 1, "var@100"},
                  {6, 0, 7, 1, "var@1"},
                  {6, 20, 10, 1, "var@21"},
                  {6, 30, 10, 1, "var@21"},
                  {6, 40, 5, 1, "var@21"}});
    EXPECT_EQ(info.scanDone, 0);
    EXPECT_EQ(driver->completedCount, 0);
    // The same list again gives the same blocks.
    EXPECT_EQ(rebuild(workedExample(9)), 6);
    expectBlocks({{1, 0, 5, 1, nullptr}, {1, 96, 1, 1, nullptr}, {6, 0, 7, 1, nullptr},
                  {6, 20, 10, 1, nullptr}, {6, 30, 10, 1, nullptr}, {6, 40, 5, 1, nullptr}});
}

TEST_F(CyclicReadList, WorkedExampleSeveralStations)
{
    info.multiStation = 1;
    // Area code 12 has no RTU frame, so an RTU rebuild does not keep it; the
    // record framing sends it.
    EXPECT_EQ(rebuild(workedExample(3)), 9);
    for (const QueuedRequest &r : driver->readVarList)
        EXPECT_NE(r.areaType, 12);
    info.altFraming = 1;
    EXPECT_EQ(rebuild(workedExample(3)), 10);
    // Nothing merges here: words 5 and 4 to 6 of area 6 stay two blocks although they overlap.
    expectBlocks({{6, 20, 10, 3, "var@21"},
                  {6, 30, 10, 3, nullptr},
                  {6, 40, 5, 3, nullptr},
                  {6, 0, 2, 3, "var@1"},
                  {1, 0, 2, 3, "var@5"},
                  {6, 5, 1, 3, nullptr},
                  {1, 24, 2, 3, nullptr},
                  {12, 2, 4, 3, nullptr},
                  {6, 4, 3, 3, nullptr},
                  {1, 96, 1, 3, nullptr}});
}

TEST_F(CyclicReadList, BitVariableOffAByteBoundaryIsCutOnWholeBytes)
{
    // Bits 3..10 lie in bytes 0 and 1: with L = 1, one block of a byte each.
    info.maxBlockLength = 1;
    EXPECT_EQ(rebuild({var(1, "4", 8)}), 2);
    expectBlocks({{1, 0, 1, 1, nullptr}, {1, 8, 1, 1, nullptr}});
}

TEST_F(CyclicReadList, EqualAddressesKeepInputOrderAndTheLongerLength)
{
    ReadVarInfo a = var(7, "5", 2);
    a.hostText = qs("first");
    ReadVarInfo b = var(7, "5", 6);
    b.hostText = qs("second");
    EXPECT_EQ(rebuild({a, b}), 1);
    // Both variables start at 4; the first gives the text, the second the length.
    expectBlocks({{7, 4, 6, 1, "first"}});
}

TEST_F(CyclicReadList, GapIsReadAlongWhileTheSpanFits)
{
    // Words 0 to 1 and 8 to 9 span exactly 10, the block limit; moving the second variable one
    // address up makes the span 11 and splits it.
    EXPECT_EQ(rebuild({var(7, "1", 2), var(7, "9", 2)}), 1);
    expectBlocks({{7, 0, 10, 1, nullptr}});
    EXPECT_EQ(rebuild({var(7, "1", 2), var(7, "10", 2)}), 2);
    expectBlocks({{7, 0, 2, 1, nullptr}, {7, 9, 2, 1, nullptr}});
}

TEST_F(CyclicReadList, CountZero)
{
    EXPECT_EQ(rebuild({var(7, "3", 0)}), 1);
    expectBlocks({{7, 2, 0, 1, nullptr}});
    info.multiStation = 1;
    // With several stations a variable of no length yields no block, unlike the empty block above.
    EXPECT_EQ(rebuild({var(7, "3", 0)}), 0);
}

TEST_F(CyclicReadList, SeveralStationsDuplicatesAddNothingEvenWithOtherTexts)
{
    info.multiStation = 1;
    ReadVarInfo again = var(7, "3", 4, 2);
    again.hostText = qs("other");
    // The repeated variable differs only in its text and is dropped; the same range at station 5
    // is a block of its own.
    EXPECT_EQ(rebuild({var(7, "3", 4, 2), again, var(7, "3", 4, 5)}), 2);
}

TEST_F(CyclicReadList, EmptyListEmptiesButKeepsTheFlags)
{
    rebuild({var(7, "1", 1)});
    info.scanDone = 1;
    driver->completedCount = 3;
    EXPECT_EQ(rebuild({}), 0);
    EXPECT_TRUE(driver->readVarList.isEmpty());
    // Only a rebuild from a non-empty list resets these two.
    EXPECT_EQ(info.scanDone, 1);
    EXPECT_EQ(driver->completedCount, 3);
}

TEST_F(CyclicReadList, BadInputIsSkippedOrBounded)
{
    // Block length 0 or below counts as 1.
    info.maxBlockLength = 0;
    EXPECT_EQ(rebuild({var(7, "1", 3)}), 3);
    info.maxBlockLength = -4;
    EXPECT_EQ(rebuild({var(1, "1", 16)}), 2);

    info.maxBlockLength = 10;
    // Negative count, area 255, address beyond the area, texts past 32 bits.
    EXPECT_EQ(rebuild({var(7, "1", -1), var(255, "1", 1), var(5, "513", 1), var(7, "2147483648", 1),
                       var(7, "2147483647", 1)}),
              0);
    // A variable reaching past the area's end stops at it: area 5 has 512 words.
    EXPECT_EQ(rebuild({var(5, "500", 2147483647)}), 2);
    expectBlocks({{5, 499, 10, 1, nullptr}, {5, 509, 10, 1, nullptr}});

    info.multiStation = 1;
    info.maxBlockLength = 1;
    // Text "2041" is bit 2040, and the one block left is the byte of bits 2040 to 2047.
    EXPECT_EQ(rebuild({var(0, "2041", 2147483647, 1)}), 1);
    // A code outside 0..9 has no RTU frame; in the record framing its pieces
    // stop at the 16-bit address space.
    EXPECT_EQ(rebuild({var(12, "1", 2147483647, 1)}), 0);
    info.altFraming = 1;
    // One block of one word for each address from 0 to 65535.
    EXPECT_EQ(rebuild({var(12, "1", 2147483647, 1)}), 65536);
}

TEST_F(CyclicReadList, LongListsSortStablyByAddress)
{
    // Enough variables for the sort of long lists; with L = 1 no two merge,
    // and a repeated address keeps the variable that came first.
    info.maxBlockLength = 1;
    QList<ReadVarInfo> vars;
    // Descending input makes the sort do real work; the 24 repeats below bring the list to 64
    // variables for 40 blocks.
    for (int a = 40; a >= 1; --a) {
        ReadVarInfo v = var(7, QByteArray::number(a).constData(), 1);
        v.hostText = qs("first@") + QString::number(a);
        vars.append(v);
    }
    for (int a = 1; a <= 24; ++a) {
        ReadVarInfo v = var(7, QByteArray::number(a).constData(), 1);
        v.hostText = qs("second@") + QString::number(a);
        vars.append(v);
    }
    EXPECT_EQ(rebuild(vars), 40);
    std::vector<Block> want;
    // Owns the strings that want points into. It must be filled completely first, since a later
    // push_back could move the strings and leave the c_str() pointers dangling.
    std::vector<std::string> texts;
    for (int a = 1; a <= 40; ++a)
        texts.push_back("first@" + std::to_string(a));
    for (int a = 1; a <= 40; ++a)
        want.push_back({7, a - 1, 1, 1, texts[static_cast<std::size_t>(a - 1)].c_str()});
    expectBlocks(want);
}
