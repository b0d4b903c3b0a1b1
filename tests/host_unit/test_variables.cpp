// The variables a user polls: -v options and tag-file lines, by area code or
// by Modbus table and reference, and what is refused.
#include "cli/variables.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

struct Expected {
    int area;
    int address;
    int count;
    int station;
    const char *format;
    const char *name;
};

void expectVariable(const Variable &v, const Expected &e, const char *what)
{
    EXPECT_EQ(v.area, e.area) << what;
    EXPECT_EQ(v.address, e.address) << what;
    EXPECT_EQ(v.count, e.count) << what;
    EXPECT_EQ(v.station, e.station) << what;
    EXPECT_EQ(v.format.name(), qs(e.format)) << what;
    EXPECT_EQ(v.name, qs(e.name)) << what;
}

TEST(Variables, Options)
{
    const struct {
        const char *option;
        bool zeroBased;
        Expected v;
    } cases[] = {
        {"7:1:10", false, {7, 1, 10, -1, "u16", "7:1"}},
        {"1:5:3@2", false, {1, 5, 3, 2, "bit", "1:5"}},
        {"7:100:2:f32-cdab", false, {7, 100, 2, -1, "f32-cdab", "7:100"}},
        {"hr:101:2", false, {7, 101, 2, -1, "u16", "hr:101"}},
        {"hr:101:2", true, {7, 102, 2, -1, "u16", "hr:101"}},
        {"HR:20001:1@0", false, {6, 1, 1, 0, "u16", "hr:20001"}},
        {"coil:10001:8", false, {2, 1, 8, -1, "bit", "coil:10001"}},
        {"di:10001:1", false, {3, 1, 1, -1, "bit", "di:10001"}},
        {"ir:5001:1:i32", false, {8, 1, 1, -1, "i32", "ir:5001"}},
    };
    for (const auto &c : cases) {
        Variable v;
        QString error;
        ASSERT_TRUE(parseVariableOption(qs(c.option), c.zeroBased, v, error)) << c.option << ": " << error.toStdString();
        expectVariable(v, c.v, c.option);
    }
}

TEST(Variables, TagLines)
{
    const struct {
        const char *line;
        Expected v;
    } cases[] = {
        {"speed 7 1 1", {7, 1, 1, -1, "u16", "speed"}},
        {"speed 7 1 1 3", {7, 1, 1, 3, "u16", "speed"}},
        {"flow 7 10 2 f32", {7, 10, 2, -1, "f32", "flow"}},
        {"flow 7 10 2 5 i32-dcba", {7, 10, 2, 5, "i32-dcba", "flow"}},
        {"pump coil 10001 4", {2, 1, 4, -1, "bit", "pump"}},
    };
    for (const auto &c : cases) {
        Variable v;
        QString error;
        ASSERT_TRUE(parseTagFields(qs(c.line).split(QLatin1Char(' ')), false, v, error))
            << c.line << ": " << error.toStdString();
        expectVariable(v, c.v, c.line);
        EXPECT_FALSE(v.writable) << c.line;
    }
    // The writable column comes last, after any station and format.
    const struct {
        const char *line;
        bool writable;
        const char *unit;
    } marked[] = {
        {"speed 7 1 1 writable", true, ""},
        {"flow 7 10 2 5 f32 writable", true, ""},
        {"pump coil 1 1 WRITABLE", true, ""},
        {"temp 7 1 1 i16 unit=°C", false, "°C"},
        {"temp 7 1 1 3 unit=bar writable", true, "bar"},
        {"temp 7 1 1 writable unit=m3/h", true, "m3/h"},
    };
    for (const auto &c : marked) {
        Variable v;
        QString error;
        ASSERT_TRUE(parseTagFields(QString::fromUtf8(c.line).split(QLatin1Char(' ')), false, v, error))
            << c.line << ": " << error.toStdString();
        EXPECT_EQ(v.writable, c.writable) << c.line;
        EXPECT_EQ(v.unit.toStdString(), c.unit) << c.line;
    }
    for (const char *line : {"speed 7 1 writable", "speed 7 1 1 writable 3", "speed 7 1 1 3 u16 x writable",
                             "speed 7 1 1 writable writable", "speed 7 1 1 unit="}) {
        Variable v;
        QString error;
        EXPECT_FALSE(parseTagFields(qs(line).split(QLatin1Char(' ')), false, v, error)) << line;
    }
}

TEST(Variables, Refused)
{
    const struct {
        const char *option;
        const char *error;
    } cases[] = {
        {"7:1", "-v 7:1: expected area:address:count[@station][:format] or table:reference:count[@station][:format]"},
        {"10:1:1", "-v 10:1:1: area must be 0 to 9 or a Modbus table (coil, di, ir, hr), not '10'"},
        {"7:0:1", "-v 7:0:1: address must be 1 to 65536 (one-based), not '0'"},
        {"7:1:0", "-v 7:1:0: count must be 1 to 8192, not '0'"},
        {"7:1:1@256", "-v 7:1:1@256: station must be 0 to 255"},
        {"7:1:1:bit", "-v 7:1:1:bit: area 7 holds words: bit is not a word format"},
        {"1:1:1:u16", "-v 1:1:1:u16: area 1 holds bits: use the format bit"},
        {"7:1:1:f33", "-v 7:1:1:f33: unknown format 'f33'"},
        {"7:8192:2", "-v 7:8192:2: area 7 (holding registers from 0) holds 8192 words, addresses 1 to 8192: "
                     "2 words from 8192 end at 8193"},
        {"5:513:1", "-v 5:513:1: area 5 (input registers from 0) holds 512 words, addresses 1 to 512: "
                    "513 lies beyond it"},
        {"hr:9000:1", "-v hr:9000:1: holding register 9000 lies in no area; reachable: holding registers "
                      "1-8192 (area 7), 20001-20512 (area 6), 21001-23048 (area 9)"},
    };
    for (const auto &c : cases) {
        Variable v;
        QString error;
        EXPECT_FALSE(parseVariableOption(qs(c.option), false, v, error)) << c.option;
        EXPECT_EQ(error, qs(c.error)) << c.option;
    }
}

} // namespace
