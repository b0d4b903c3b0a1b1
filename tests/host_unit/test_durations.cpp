// Times on the command line, with and without their unit.
#include "cli/durations.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// Runs time texts through parseMilliseconds with limits of 1 and 600000 ms, checking first which
// are accepted and their value, then the wording of a refusal.
TEST(Durations, NumbersAndUnits)
{
    const struct {
        const char *text;
        int ms; // -1: refused
    } cases[] = {{"500", 500},   {"500ms", 500}, {"0.5s", 500},  {"2s", 2000}, {"1min", 60000}, {"1.5 s", 1500},
                 {"250MS", 250}, {"0", -1},      {"0.0004s", -1}, {"x", -1},   {"5h", -1},      {"", -1},
                 {"-1s", -1},    {"11min", -1},  {"1e3", 1000},  {"nan", -1}};
    // The limits apply after conversion: 0.0004s is 0.4 ms and falls below 1, while 11min is
    // 660000 ms and exceeds 600000. A bare 1e3 is read as 1000 ms.
    for (const auto &c : cases) {
        int ms = -1;
        QString error;
        const bool ok = parseMilliseconds(qs("--timeout"), qs(c.text), 1, 600000, ms, error);
        EXPECT_EQ(ok, c.ms >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(Durations, MessageNamesTheUnits)
{
    int ms = 0;
    QString error;
    EXPECT_FALSE(parseMilliseconds(qs("--timeout"), qs("fast"), 1, 600000, ms, error));
    EXPECT_EQ(error, qs("--timeout: 'fast' is not a time from 1 ms to 600 s (a number of milliseconds, or with "
                        "its unit: 500ms, 0.5s, 2min)"));
}

} // namespace
