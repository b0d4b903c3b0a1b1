/*
 * Pins down how an area code selects the Modbus read function and the address offsets for reading
 * and writing, and how offset and address add up to a 16-bit address. A table covers codes 0 to 9,
 * a second loop the fallback for codes outside it, and the last test the wrap of the sum.
 */
#include "protocol/areas.h"

#include <gtest/gtest.h>

using namespace qx768;

TEST(AreaMap, EveryCodeAndOneOutsideTheMap)
{
    const struct {
        int code;
        bool bits;
        int readFunction;
        int readOffset;
        bool writable;
        int writeOffsetValue;
    } rows[] = {
        {0, true, 2, 0, false, 0},          {1, true, 1, 0, true, 0},
        {2, true, 1, 10000, true, 10000},   {3, true, 2, 10000, false, 0},
        {4, true, 1, 30000, true, 30000},   {5, false, 4, 0, false, 0},
        {6, false, 3, 20000, true, 20000},  {7, false, 3, 0, true, 0},
        {8, false, 4, 5000, false, 0},      {9, false, 3, 21000, true, 21000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(isBitArea(r.code), r.bits);
        EXPECT_EQ(isWordArea(r.code), !r.bits);
        const ReadArea read = r.bits ? bitReadArea(r.code) : wordReadArea(r.code);
        EXPECT_EQ(read.function, r.readFunction);
        EXPECT_EQ(read.offset, r.readOffset);
        EXPECT_EQ(isWritableArea(r.code), r.writable);
        EXPECT_EQ(writeOffset(r.code), r.writeOffsetValue);
    }
    // Unknown codes are neither valid nor writable, yet the lookups still return defaults:
    // function 1 or 3 with offset 0.
    for (int code : {-1, 10, 12, 255}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(isValidArea(code) || isWritableArea(code));
        EXPECT_EQ(bitReadArea(code).function, 1);
        EXPECT_EQ(bitReadArea(code).offset, 0);
        EXPECT_EQ(wordReadArea(code).function, 3);
        EXPECT_EQ(wordReadArea(code).offset, 0);
        EXPECT_EQ(writeOffset(code), 0);
    }
}

TEST(AreaMap, ModbusAddressWrapsModulo65536)
{
    EXPECT_EQ(modbusAddress(30000, 5), 0x7535);
    EXPECT_EQ(modbusAddress(20000, 10), 0x4E2A);
    EXPECT_EQ(modbusAddress(30000, 35536), 0);
    // The unsigned sum avoids signed overflow; its low 16 bits are 21000 + 65535 - 65536 = 20999.
    EXPECT_EQ(modbusAddress(21000, 2147483647), static_cast<std::uint16_t>(21000u + 2147483647u));
}
