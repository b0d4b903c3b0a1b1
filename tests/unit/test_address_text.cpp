#include "support/hex.h"
#include "varlist/address_text.h"

#include <gtest/gtest.h>

using qx768::toZeroBasedAddress;

TEST(AddressText, OneBasedTextToZeroBasedAddress)
{
    const struct {
        const char *text;
        int address;
    } rows[] = {
        {"1", 0},
        {"100", 99},
        {"0", -1},
        {"-5", -1},
        {"", -1},
        {"12a", -1},
        {"abc", -1},
        {"0x10", -1},
        {"1F", -1},
        {"2147483648", -1},
        {"99999999999", -1},
        {"2147483647", 2147483646},
        {" 7", 6},  // toInt trims surrounding white space
        {"7 ", 6},
        {" 7 ", 6},
        {"+3", 2},
        {"1 2", -1},
    };
    for (const auto &r : rows) {
        for (int area : {0, 7, 12, -1})
            EXPECT_EQ(toZeroBasedAddress(area, qs(r.text)), r.address) << '"' << r.text << "\" area " << area;
    }
}
