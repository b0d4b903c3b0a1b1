/*
 * Answers area lookups from constant tables: the code is checked first, then used as an index, and
 * a code outside a table gets a default.
 */
#include "codec/area_map.h"

namespace qx768 {

const ReadArea readAreaTableBits[5] = {{0, 2}, {0, 1}, {10000, 1}, {10000, 2}, {30000, 1}};
const ReadArea readAreaTableWords[5] = {{0, 4}, {20000, 3}, {0, 3}, {5000, 4}, {21000, 3}};
const int coilWriteOffsets[4] = {0, 10000, 0, 30000};
const int registerWriteOffsets[4] = {20000, 0, 0, 21000};

namespace {
constexpr bool kWritable[kAreaCount] = {false, true, true, false, true, false, true, true, false, true};
}

bool isWritableArea(int code)
{
    return isValidArea(code) && kWritable[code];
}

ReadArea bitReadArea(int code)
{
    return isBitArea(code) ? readAreaTableBits[code] : ReadArea{0, 1};
}

ReadArea wordReadArea(int code)
{
    // Word areas start at code 5, so code 9 reads entry 4: offset 21000, function 3.
    return isWordArea(code) ? readAreaTableWords[code - 5] : ReadArea{0, 3};
}

int writeOffset(int code)
{
    if (code >= 1 && code <= 4)
        return coilWriteOffsets[code - 1];
    if (code >= 6 && code <= 9)
        return registerWriteOffsets[code - 6];
    return 0;
}

std::uint16_t modbusAddress(int offset, int address)
{
    // Unsigned arithmetic wraps: 30000 + 40000 = 70000 becomes 4464.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(address));
}

} // namespace qx768
