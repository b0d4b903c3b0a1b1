// Value formats: text to the driver's bytes and back, for each word order.
// Registers are written as on the wire, high byte first; the driver holds
// each word low byte first.
#include "address/value_format.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// Driver bytes (low byte first per word) of registers given in wire order.
QByteArray registers(const char *wireHex)
{
    QByteArray b = hex(wireHex);
    for (int i = 0; i + 1 < b.size(); i += 2)
        {
        const char t = b.at(i);
        b[i] = b.at(i + 1);
        b[i + 1] = t;
    }
    return b;
}

struct FormatCase {
    const char *name;
    const char *format;
    const char *text;      // as shown, and as written
    const char *registers; // wire order
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

const FormatCase kFormats[] = {
    {"u16", "u16", "4660", "12 34"},
    {"i16_negative", "i16", "-2", "FF FE"},
    {"hex", "hex", "0x1234", "12 34"},
    {"u32_abcd", "u32", "305419896", "12 34 56 78"},
    {"u32_cdab", "u32-cdab", "305419896", "56 78 12 34"},
    {"u32_badc", "u32-badc", "305419896", "34 12 78 56"},
    {"u32_dcba", "u32-dcba", "305419896", "78 56 34 12"},
    {"u32_max", "u32", "4294967295", "FF FF FF FF"},
    {"i32_abcd", "i32", "-2", "FF FF FF FE"},
    {"i32_cdab", "i32-cdab", "-2", "FF FE FF FF"},
    {"f32_abcd", "f32", "1.5", "3F C0 00 00"},
    {"f32_cdab", "f32-cdab", "1.5", "00 00 3F C0"},
    {"f32_badc", "f32-badc", "-2.5", "20 C0 00 00"},
    {"f32_dcba", "f32-dcba", "-2.5", "00 00 20 C0"},
    // Floats shown in the shortest text that reads back as the same bits.
    {"f32_sixteenths", "f32", "-1234.5625", "C4 9A 52 00"},
    {"f32_tenth", "f32", "0.1", "3D CC CC CD"},
    {"f32_eight_digits", "f32", "123456.79", "47 F1 20 65"},
    {"f32_max", "f32", "3.4028235e+38", "7F 7F FF FF"},
    {"f32_smallest_subnormal", "f32", "1e-45", "00 00 00 01"},
    // Negative zero is a value of its own: shown with its sign, typed back the same.
    {"f32_negative_zero", "f32", "-0", "80 00 00 00"},
    {"f32_negative_zero_cdab", "f32-cdab", "-0", "00 00 80 00"},
    {"f32_zero", "f32", "0", "00 00 00 00"},
    {"i64_abcd", "i64", "72623859790382856", "01 02 03 04 05 06 07 08"},
    {"i64_cdab", "i64-cdab", "72623859790382856", "07 08 05 06 03 04 01 02"},
    {"i64_badc", "i64-badc", "72623859790382856", "02 01 04 03 06 05 08 07"},
    {"i64_dcba", "i64-dcba", "72623859790382856", "08 07 06 05 04 03 02 01"},
    {"i64_minus_one", "i64", "-1", "FF FF FF FF FF FF FF FF"},
    {"i64_min", "i64-cdab", "-9223372036854775808", "00 00 00 00 00 00 80 00"},
    {"u64_max", "u64", "18446744073709551615", "FF FF FF FF FF FF FF FF"},
    {"u64_high_bit_dcba", "u64-dcba", "9223372036854775808", "00 00 00 00 00 00 00 80"},
    {"f64_abcd", "f64", "-0.1", "BF B9 99 99 99 99 99 9A"},
    {"f64_cdab", "f64-cdab", "-0.1", "99 9A 99 99 99 99 BF B9"},
    {"f64_badc", "f64-badc", "3.141592653589793", "09 40 FB 21 44 54 18 2D"},
    {"f64_dcba", "f64-dcba", "3.141592653589793", "18 2D 44 54 FB 21 09 40"},
    {"f64_negative_zero", "f64", "-0", "80 00 00 00 00 00 00 00"},
};

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, WritesAndReadsBack)
{
    const FormatCase &c = GetParam();
    ValueFormat f;
    ASSERT_TRUE(parseFormat(qs(c.format), f));
    EXPECT_EQ(f.name(), qs(c.format).replace(QLatin1String("-abcd"), QString()));

    QByteArray bytes;
    QString error;
    ASSERT_TRUE(encodeValues(f, {qs(c.text)}, bytes, error)) << error.toStdString();
    EXPECT_EQ(bytes, registers(c.registers));
    EXPECT_EQ(bytes.size(), 2 * f.wordsPerValue());
    EXPECT_EQ(formatValues(f, bytes, 1), QStringList{qs(c.text)});
}

INSTANTIATE_TEST_SUITE_P(Orders, Formats, testing::ValuesIn(kFormats),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Formats, SeveralValuesFollowEachOther)
{
    ValueFormat f;
    ASSERT_TRUE(parseFormat(qs("u32-cdab"), f));
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(encodeValues(f, {qs("1"), qs("65536")}, bytes, error));
    EXPECT_EQ(bytes, registers("00 01 00 00 00 00 00 01"));
    EXPECT_EQ(formatValues(f, bytes, 2), (QStringList{qs("1"), qs("65536")}));
}

TEST(Formats, WordsPerValue)
{
    const struct {
        const char *format;
        int words;
    } cases[] = {{"bit", 1}, {"u16", 1}, {"i16", 1}, {"hex", 1}, {"i32", 2}, {"u32", 2},
                 {"f32", 2}, {"i64", 4}, {"u64", 4}, {"f64-dcba", 4}};
    for (const auto &c : cases) {
        ValueFormat f;
        ASSERT_TRUE(parseFormat(qs(c.format), f)) << c.format;
        EXPECT_EQ(f.wordsPerValue(), c.words) << c.format;
    }
}

TEST(Formats, OnlyTheFourOrders)
{
    for (const char *text : {"u32-bacd", "f32-dabc", "i64-abcdefgh", "u16-cdab", "bit-abcd", "f64-", "u8", "f32-cdab-x"}) {
        ValueFormat f;
        EXPECT_FALSE(parseFormat(qs(text), f)) << text;
    }
}

TEST(Formats, RefusesValuesOutsideTheFormat)
{
    const struct {
        const char *format;
        const char *text;
    } cases[] = {{"u32", "4294967296"},  {"u32", "-1"},          {"u32", "0x100000000"},
                 {"i64", "9223372036854775808"}, {"i64", "1.5"},  {"u64", "18446744073709551616"},
                 {"u64", "-1"},          {"f64", "nan"},         {"f64", "inf"},
                 {"f32", "1e39"},        {"u16", "65536"},       {"bit", "2"}};
    for (const auto &c : cases) {
        ValueFormat f;
        ASSERT_TRUE(parseFormat(qs(c.format), f));
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(encodeValues(f, {qs(c.text)}, bytes, error)) << c.format << " " << c.text;
        EXPECT_EQ(error, qs("'%1' is not a %2 value").arg(qs(c.text), qs(c.format)));
    }
}

TEST(Formats, HexTextForUnsignedWideFormats)
{
    ValueFormat f;
    ASSERT_TRUE(parseFormat(qs("u64"), f));
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(encodeValues(f, {qs("0x0102030405060708")}, bytes, error));
    EXPECT_EQ(bytes, registers("01 02 03 04 05 06 07 08"));
}

TEST(Formats, MissingBytesReadAsZero)
{
    ValueFormat f;
    ASSERT_TRUE(parseFormat(qs("u64"), f));
    EXPECT_EQ(formatValues(f, registers("00 01"), 1), QStringList{qs("281474976710656")});
}

} // namespace
