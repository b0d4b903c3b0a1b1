// Modbus table and reference to area code and one-based area address, and
// back, for every table at the first and last reference each area reaches.
#include "address/areas.h"
#include "address/modbus_address.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// Maps Modbus references to areas and back, and checks the texts made from and read into them.
// kCases gives the edges of the areas; accepted rows must return to the same table and reference,
// refused ones must leave a message. Further tests compare exact refusal texts, the names and
// numbers of the tables, and the parsing of typed ranges from kTexts. The last one holds
// appendModbusText to what modbusText returns.
struct AddressCase {
    const char *name;
    ModbusTable table;
    // Wide enough for the rows that are out of range, such as -1 and 65536.
    qint64 reference;
    qint64 count;
    bool zeroBased;
    int area; // -1: refused
    int address;
};

// Without this GoogleTest would print the row as raw bytes when a case fails.
void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr auto C = ModbusTable::Coils;
constexpr auto DI = ModbusTable::DiscreteInputs;
constexpr auto IR = ModbusTable::InputRegisters;
constexpr auto HR = ModbusTable::HoldingRegisters;

// Each area is tried at its first and last reference, and most also one past the end. Area 2
// starts at coil 10001 and has 8192 elements, so 18192 is its last and 18193 lies in none. With
// 0-based references the same edge moves down by one: 8191 is address 8192. A range is judged by
// its last element: 8191 with count 2 ends at 8192 and passes, with count 3 at 8193 and is
// refused. Address 0 in the refused rows is a filler.
const AddressCase kCases[] = {
    {"coil_first_area1", C, 1, 1, false, 1, 1},
    {"coil_last_area1", C, 2048, 1, false, 1, 2048},
    {"coil_after_area1", C, 2049, 1, false, -1, 0},
    {"coil_first_area2", C, 10001, 1, false, 2, 1},
    {"coil_last_area2", C, 18192, 1, false, 2, 8192},
    {"coil_after_area2", C, 18193, 1, false, -1, 0},
    {"coil_first_area4", C, 30001, 1, false, 4, 1},
    {"coil_last_area4", C, 32048, 1, false, 4, 2048},
    {"coil_after_area4", C, 32049, 1, false, -1, 0},
    {"di_first_area0", DI, 1, 1, false, 0, 1},
    {"di_last_area0", DI, 2048, 1, false, 0, 2048},
    {"di_first_area3", DI, 10001, 1, false, 3, 1},
    {"di_last_area3", DI, 14096, 1, false, 3, 4096},
    {"di_after_area3", DI, 14097, 1, false, -1, 0},
    {"ir_first_area5", IR, 1, 1, false, 5, 1},
    {"ir_last_area5", IR, 512, 1, false, 5, 512},
    {"ir_after_area5", IR, 513, 1, false, -1, 0},
    {"ir_first_area8", IR, 5001, 1, false, 8, 1},
    {"ir_last_area8", IR, 7048, 1, false, 8, 2048},
    {"hr_first_area7", HR, 1, 1, false, 7, 1},
    {"hr_last_area7", HR, 8192, 1, false, 7, 8192},
    {"hr_after_area7", HR, 8193, 1, false, -1, 0},
    {"hr_first_area6", HR, 20001, 1, false, 6, 1},
    {"hr_last_area6", HR, 20512, 1, false, 6, 512},
    {"hr_first_area9", HR, 21001, 1, false, 9, 1},
    {"hr_last_area9", HR, 23048, 1, false, 9, 2048},
    {"hr_after_area9", HR, 23049, 1, false, -1, 0},
    {"hr_zero_is_not_one_based", HR, 0, 1, false, -1, 0},
    {"hr_top_of_modbus", HR, 65536, 1, false, -1, 0},
    // 0-based references (-0).
    {"zero_based_hr_first", HR, 0, 1, true, 7, 1},
    {"zero_based_hr_last", HR, 8191, 1, true, 7, 8192},
    {"zero_based_hr_after", HR, 8192, 1, true, -1, 0},
    {"zero_based_coil_area2", C, 10000, 1, true, 2, 1},
    {"zero_based_negative", C, -1, 1, true, -1, 0},
    // A range must lie in one area.
    {"range_to_area_end", HR, 8191, 2, false, 7, 8191},
    {"range_past_area_end", HR, 8191, 3, false, -1, 0},
    {"range_whole_area6", HR, 20001, 512, false, 6, 1},
    {"range_longer_than_area6", HR, 20001, 513, false, -1, 0},
    {"range_count_zero", HR, 1, 0, false, -1, 0},
};

class AddressMap : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressMap, MapsAndMapsBack)
{
    const AddressCase &c = GetParam();
    AreaRange range;
    QString error;
    const bool ok = modbusToArea(c.table, c.reference, c.count, c.zeroBased, range, error);
    if (c.area < 0) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        // A refused row has no area to map back from, so the second half is skipped.
        return;
    }
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(range.area, c.area);
    EXPECT_EQ(range.address, c.address);
    EXPECT_EQ(range.count, c.count);

    ModbusTable table;
    qint64 reference = 0;
    // The way back gets no table: the area alone decides it. It must use the same base as the way
    // in, or the reference would be off by one.
    ASSERT_TRUE(areaToModbus(range.area, range.address, c.zeroBased, table, reference));
    EXPECT_EQ(table, c.table);
    EXPECT_EQ(reference, c.reference);
}

// GoogleTest builds the test names from these, so a row's name must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, AddressMap, testing::ValuesIn(kCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(AddressMap, RefusalNamesTheReachableRanges)
{
    AreaRange range;
    QString error;
    EXPECT_FALSE(modbusToArea(HR, 8193, 1, false, range, error));
    // The areas are listed by reference and not by number, which puts 7 before 6.
    EXPECT_EQ(error, qs("holding register 8193 lies in no area; reachable: holding registers 1-8192 (area 7), "
                        "20001-20512 (area 6), 21001-23048 (area 9)"));
    // 0-based coil 2047 is the last of area 1, so a count of 4 runs past it. The message gives the
    // range as typed and the reachable ones 0-based as well.
    EXPECT_FALSE(modbusToArea(C, 2047, 4, true, range, error));
    EXPECT_EQ(error, qs("coils 2047-2050 lie in no area; reachable: coils 0-2047 (area 1), 10000-18191 (area 2), "
                        "30000-32047 (area 4)"));
    EXPECT_EQ(reachableRanges(DI, false), qs("discrete inputs 1-2048 (area 0), 10001-14096 (area 3)"));
    EXPECT_EQ(reachableRanges(IR, false), qs("input registers 1-512 (area 5), 5001-7048 (area 8)"));
}

TEST(AddressMap, EveryAreaHasOneTableRange)
{
    // Each area maps back onto itself from its first and last element.
    for (int area = 0; area <= 9; ++area) {
        // The last address comes from areaInfo, so the test follows the size the area has there.
        for (int address : {1, areaInfo(area).elements}) {
            ModbusTable table;
            qint64 reference = 0;
            ASSERT_TRUE(areaToModbus(area, address, false, table, reference));
            AreaRange range;
            QString error;
            ASSERT_TRUE(modbusToArea(table, reference, 1, false, range, error)) << error.toStdString();
            EXPECT_EQ(range.area, area);
            EXPECT_EQ(range.address, address);
        }
    }
}

TEST(AddressMap, TextForm)
{
    EXPECT_EQ(modbusText(7, 101, false), qs("hr:101"));
    EXPECT_EQ(modbusText(7, 101, true), qs("hr:100"));
    EXPECT_EQ(modbusText(3, 1, false), qs("di:10001"));
    // Area 4 starts at coil 30001, so its element 6 is 30006.
    EXPECT_EQ(modbusText(4, 6, false), qs("coil:30006"));
    EXPECT_EQ(modbusText(8, 1, false), qs("ir:5001"));
    // Area 10 has no Modbus table, and the text is empty rather than an error.
    EXPECT_EQ(modbusText(10, 1, false), QString());
}

TEST(AddressMap, Tables)
{
    struct {
        int number;
        const char *name;
        ModbusTable table;
    } const tables[] = {{0, "coil", C}, {1, "di", DI}, {3, "ir", IR}, {4, "hr", HR}};
    for (const auto &t : tables) {
        ModbusTable byNumber;
        ModbusTable byName;
        ASSERT_TRUE(tableFromNumber(t.number, byNumber));
        // Names are accepted in either case, but tableName gives them back in lower case.
        ASSERT_TRUE(tableFromName(qs(t.name).toUpper(), byName));
        EXPECT_EQ(byNumber, t.table);
        EXPECT_EQ(byName, t.table);
        EXPECT_EQ(tableName(t.table), qs(t.name));
    }
    ModbusTable table;
    // The numbers have a gap at 2, and 5 is past the last.
    EXPECT_FALSE(tableFromNumber(2, table));
    EXPECT_FALSE(tableFromNumber(5, table));
    EXPECT_FALSE(tableFromName(qs("holding"), table));
}

struct TextCase {
    const char *name;
    const char *table, *reference, *count;
    // Registers or bits that one value takes up; the count typed is in values, so two f32 make 4
    // elements.
    int elementsPerValue;
    bool zeroBased;
    int area, address, elements; // area -1: refused
    // Null in the accepted rows, where it is not read; the refused ones must match it in full.
    const char *error;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

// The limits in the messages move with the base: 1 to 65536, or 0 to 65535 when 0-based, where
// 65536 is one too many. One value of two elements at 8192 also needs 8193 and leaves the area,
// though its reference alone is valid.
const TextCase kTexts[] = {
    {"hr_two_f32", "hr", "101", "2", 2, false, 7, 101, 4, nullptr},
    {"upper_case_table", "COIL", "10001", "8", 1, false, 2, 1, 8, nullptr},
    {"zero_based", "ir", "5000", "1", 1, true, 8, 1, 1, nullptr},
    {"unknown_table", "holding", "1", "1", 1, false, -1, 0, 0, "'holding' is no Modbus table: use coil, di, ir or hr"},
    {"reference_zero", "hr", "0", "1", 1, false, -1, 0, 0, "a holding register reference is 1 to 65536, not '0'"},
    {"reference_too_high", "hr", "65536", "1", 1, true, -1, 0, 0,
     "a holding register reference is 0 to 65535, not '65536'"},
    {"reference_not_a_number", "di", "x1", "1", 1, false, -1, 0, 0,
     "a discrete input reference is 1 to 65536, not 'x1'"},
    {"count_zero", "hr", "1", "0", 1, false, -1, 0, 0, "count must be 1 to 65536, not '0'"},
    {"values_past_area_end", "hr", "8192", "1", 2, false, -1, 0, 0,
     "holding registers 8192-8193 lie in no area; reachable: holding registers 1-8192 (area 7), 20001-20512 "
     "(area 6), 21001-23048 (area 9)"},
};

class AddressText : public testing::TestWithParam<TextCase> {};

TEST_P(AddressText, Parses)
{
    const TextCase &c = GetParam();
    AreaRange range;
    QString error;
    const bool ok = parseModbusRange(qs(c.table), qs(c.reference), qs(c.count), c.elementsPerValue, c.zeroBased,
                                     range, error);
    if (c.area < 0) {
        EXPECT_FALSE(ok);
        // Compared whole, so a change of wording in the parser has to be made in the rows too.
        EXPECT_EQ(error, qs(c.error));
        return;
    }
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(range.area, c.area);
    EXPECT_EQ(range.address, c.address);
    EXPECT_EQ(range.count, c.elements);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressText, testing::ValuesIn(kTexts),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace

namespace {

// The table's cells are appended as bytes; they say what modbusText says.
TEST(ModbusAddress, AppendedTextAsTheText)
{
    // Runs one area past the map at both ends, and 8192 lies beyond the smaller areas, so the two
    // functions must also agree where there is no ordinary element.
    for (int area = -1; area <= 10; ++area)
        for (int address : {1, 2, 100, 8192})
            for (bool zeroBased : {false, true}) {
                // The x stands for text already in the buffer: a function that replaced it would
                // fail the comparison from the second character on.
                QByteArray out("x");
                const int n = appendModbusText(area, address, zeroBased, out);
                const QString text = modbusText(area, address, zeroBased);
                EXPECT_EQ(QString::fromLatin1(out.mid(1)), text) << area << " " << address;
                // The return value is the length added, not the length of the whole buffer.
                EXPECT_EQ(n, text.size());
            }
}

} // namespace
