// The simulator's memory file: what each line puts into the memory, the
// signals at given moments, and the lines refused.
#include "memory.h"
#include "memory_file.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Parses single lines or short files against a small memory and compares the resulting words, or
// the error text, with what was worked out by hand. parsedOne gives the one entry of a line,
// entryWords computes its words for a moment passed in as milliseconds, and wordsHex makes them
// comparable as text. No test waits for real time. The last tests load entries into a whole Memory
// and try a path that cannot be read. The sizes are kept at 100 so that a reference just past the
// end is easy to write.
const sim::MemorySizes kSizes{100, 100, 100, 100};
// Only these two are served, so the rows naming stations 5 and 255 are refused although both
// numbers are valid.
const std::vector<int> kStations{1, 2};

std::string wordsHex(const std::vector<std::uint16_t> &words)
{
    std::string out;
    char buffer[8];
    for (std::uint16_t w : words) {
        // A separator, four digits and the terminator take 6 of the 8 bytes.
        std::snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ", w);
        out += buffer;
    }
    return out;
}

sim::MemoryEntry parsedOne(const std::string &line)
{
    std::vector<sim::MemoryEntry> entries;
    std::string error;
    EXPECT_TRUE(sim::parseMemoryFile(line, kSizes, kStations, entries, error)) << line << ": " << error;
    EXPECT_EQ(entries.size(), 1u) << line;
    // The size check above does not stop the test, so an empty list must not reach front().
    return entries.empty() ? sim::MemoryEntry{} : entries.front();
}

} // namespace

TEST(MemoryFile, ConstantsInEveryFormatAndOrder)
{
    // References count from 1 and addresses from 0. For 0x12345678 the default order is 1234 5678;
    // cdab swaps the words, badc the bytes within each word, and dcba does both. With four words
    // cdab reverses all of them. A coil or discrete input takes a whole word per bit.
    const struct {
        const char *line;
        int address;
        const char *words;
    } rows[] = {
        {"hr:1 = 1234", 0, "04D2"},
        {"hr:5 = 1, 2, 65535", 4, "0001 0002 FFFF"},
        {"ir:3:i16 = -2", 2, "FFFE"},
        {"hr:1:hex = 0xBEEF", 0, "BEEF"},
        {"hr:1:i32 = -1754228879", 0, "9770 9771"},
        {"hr:1:u32-cdab = 0x12345678", 0, "5678 1234"},
        {"hr:1:u32-badc = 0x12345678", 0, "3412 7856"},
        {"hr:1:u32-dcba = 0x12345678", 0, "7856 3412"},
        {"hr:1:f32 = -1234.5625", 0, "C49A 5200"},
        {"hr:1:f32-cdab = 21.5", 0, "0000 41AC"},
        {"hr:1:f64 = 1.5", 0, "3FF8 0000 0000 0000"},
        {"hr:1:u64-cdab = 0x0102030405060708", 0, "0708 0506 0304 0102"},
        {"hr:1:i64 = -9223372036854775808", 0, "8000 0000 0000 0000"},
        {"hr:1:u64 = 18446744073709551615", 0, "FFFF FFFF FFFF FFFF"},
        {"coil:1 = 1, 0, 1", 0, "0001 0000 0001"},
        {"di:100:bit = 1", 99, "0001"},
        {"  hr:2  =  7   # a comment", 1, "0007"},
    };
    for (const auto &row : rows) {
        const sim::MemoryEntry e = parsedOne(row.line);
        EXPECT_EQ(e.shape, sim::Shape::Constant) << row.line;
        EXPECT_EQ(e.address, row.address) << row.line;
        EXPECT_EQ(wordsHex(e.words), row.words) << row.line;
    }
    EXPECT_EQ(parsedOne("hr:1@2 = 1").station, 2);
    // 0 means that the line named no station; such an entry goes to every station served.
    EXPECT_EQ(parsedOne("hr:1 = 1").station, 0);
}

TEST(MemoryFile, SignalsMoveAsDescribed)
{
    // A counter moves in whole periods: 65534 after 2500 ms has made 2 steps and wraps to 0. A
    // ramp moves evenly and starts over: 0 to 990 in 10 s is at 495, 01EF, after 5 s and again
    // after 15 s. A sine takes its middle and its swing, so 1450 and 30 peak at 1480, 05C8, after
    // a quarter of the period. A bit counter shows only odd or even.
    const struct {
        const char *line;
        double ms;
        const char *words;
    } rows[] = {
        {"ir:1 = counter 0 1 100ms", 0, "0000"},
        {"ir:1 = counter 0 1 100ms", 250, "0002"},
        {"ir:1 = counter 65534 1 1s", 2500, "0000"}, // wraps at the width
        {"ir:1:i16 = counter 0 -1 1s", 1000, "FFFF"},
        {"ir:1:i32 = counter 123400 7 1s", 3000, "0001 E21D"},
        {"ir:1:f32 = counter 0.5 0.25 1s", 2000, "3F80 0000"},
        {"di:1 = counter 0 1 5s", 4999, "0000"},
        {"di:1 = counter 0 1 5s", 5000, "0001"},
        {"di:1 = counter 0 1 5s", 10000, "0000"},
        {"ir:1 = ramp 0 990 10s", 0, "0000"},
        {"ir:1 = ramp 0 990 10s", 5000, "01EF"},
        {"ir:1 = ramp 0 990 10s", 15000, "01EF"},
        {"ir:1 = ramp 100 0 1s", 250, "004B"},
        {"ir:1 = sine 1450 30 20s", 0, "05AA"},
        {"ir:1 = sine 1450 30 20s", 5000, "05C8"},
        {"ir:1 = sine 1450 30 20s", 15000, "058C"},
        {"hr:1:f32-cdab = sine 21.5 1.5 60s", 15000, "0000 41B8"},
        {"hr:1:f32 = ramp 0 1 2min", 60000, "3F00 0000"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(wordsHex(sim::entryWords(parsedOne(row.line), row.ms)), row.words) << row.line << " at " << row.ms;
}

TEST(MemoryFile, BadLinesAreRefusedWithTheirNumber)
{
    // Signals are checked for range when they are parsed, not when they run: a ramp to 70000 is
    // refused at once. Blank lines count towards the line number, as the second row shows.
    const struct {
        const char *text;
        const char *message;
    } rows[] = {
        {"hr:1", "1: no '='"},
        {"\n\nxx:1 = 1", "3: no table 'xx'"},
        {"hr:0 = 1", "bad reference '0'"},
        {"hr:65537 = 1", "bad reference '65537'"},
        {"hr:1@0 = 1", "bad station '0'"},
        {"hr:1@256 = 1", "bad station '256' (1..255)"},
        {"hr:1@255 = 1", "station 255 is not served"},
        {"hr:1@5 = 1", "station 5 is not served"},
        {"hr:1:bit = 1", "no format 'bit' for holding registers"},
        {"coil:1:u16 = 1", "no format 'u16' for coils"},
        {"hr:1:u16-cdab = 1", "no word order 'cdab' for u16"},
        {"hr:1:f32-xyz = 1", "no word order 'xyz'"},
        {"hr:1 = 65536", "'65536' is not a value of the format (0..65535)"},
        {"hr:1 = -1", "'-1' is not a value"},
        {"hr:1:i16 = 32768", "'32768' is not a value"},
        {"hr:1:i64 = 9223372036854775808", "is not a value"},
        {"hr:1:f32 = 1e39", "'1e39' is not a value"},
        {"hr:1:f32 = nan", "'nan' is not a value"},
        {"hr:1 = 1,,2", "a value is missing"},
        {"coil:1 = 2", "'2' is not a value of the format (0 or 1)"},
        {"hr:100 = 1, 2", "reaches past the memory's 100 holding registers"},
        {"ir:100:f32 = 1", "reaches past the memory's 100 input registers"},
        {"hr:1 = counter 0 1", "counter takes START STEP PERIOD"},
        {"hr:1 = counter 0.5 1 1s", "counter START and STEP are integers"},
        {"hr:1 = counter 0 1 0ms", "bad period '0ms'"},
        {"hr:1 = counter 0 1 2d", "bad period '2d'"},
        {"hr:1 = ramp 0 70000 1s", "ramp reaches beyond 0..65535"},
        {"hr:1:i16 = sine 0 40000 1s", "sine reaches beyond -32768..32767"},
        {"coil:1 = sine 0 1 1s", "a bit takes 0, 1 or a counter, not a sine"},
        {"hr:1 = ramp low 1 1s", "LOW HIGH are numbers"},
    };
    for (const auto &row : rows) {
        std::vector<sim::MemoryEntry> entries;
        std::string error;
        EXPECT_FALSE(sim::parseMemoryFile(row.text, kSizes, kStations, entries, error)) << row.text;
        // Looks for a part of the message only, so most rows can leave out the line number in
        // front.
        EXPECT_NE(error.find(row.message), std::string::npos) << row.text << ": " << error;
    }
}

TEST(MemoryFile, LoadedMemoryHoldsConstantsAndSignalsOverThePattern)
{
    sim::Memory memory(kStations, kSizes);
    std::vector<sim::MemoryEntry> entries;
    std::string error;
    // The counter has a step of 0, so ir:5 reads 9 however much time passes before the checks.
    ASSERT_TRUE(sim::parseMemoryFile("hr:3 = 7, 8\ncoil:1@2 = 1\nir:5 = counter 9 0 1s\n", kSizes, kStations, entries,
                                     error))
        << error;
    memory.load(entries);
    for (int s : kStations) {
        modbus_mapping_t *m = memory.station(s);
        EXPECT_EQ(m->tab_registers[2], 7) << s;
        EXPECT_EQ(m->tab_registers[3], 8) << s;
        // hr:3 fills indexes 2 and 3; index 4 must still hold the pattern, 1004 for station 1 and
        // 2004 for station 2.
        EXPECT_EQ(m->tab_registers[4], 1000 * s + 4) << s; // the pattern around them
        EXPECT_EQ(m->tab_input_registers[4], 9) << s;
        // The pattern's own moving values stand still: the file says what moves.
        const std::uint16_t counter = m->tab_input_registers[0];
        // A tick would normally move the pattern's input register 0; after load it must not.
        memory.tick();
        EXPECT_EQ(m->tab_input_registers[0], counter) << s;
    }
    EXPECT_EQ(memory.station(2)->tab_bits[0], 1);
    // coil:1@2 names station 2 alone, so station 1 keeps its pattern bit: (0 + 1) % 3 is 1, which
    // gives 0.
    EXPECT_EQ(memory.station(1)->tab_bits[0], (0 + 1) % 3 == 0 ? 1 : 0);
}

TEST(MemoryFile, AnUnreadableFileIsNamed)
{
    std::vector<sim::MemoryEntry> entries;
    std::string error;
    EXPECT_FALSE(sim::loadMemoryFile("/nonexistent/plant.mem", kSizes, kStations, entries, error));
    // The path has to be in the message, since no line number can point to the trouble here.
    EXPECT_NE(error.find("cannot read /nonexistent/plant.mem"), std::string::npos) << error;
}
