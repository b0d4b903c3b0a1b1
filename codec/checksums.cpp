#include "codec/checksums.h"

namespace qx768 {

std::uint32_t byteSum(const std::uint8_t *bytes, std::uint16_t count)
{
    std::uint32_t sum = 0;
    for (std::uint16_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

int lrc(const std::uint8_t *bytes, std::uint16_t count)
{
    const std::uint32_t sum = byteSum(bytes, count);
    return static_cast<int>((~sum) & 0xFFu) + 1;
}

int xorBytes(const std::uint8_t *bytes, std::uint16_t count)
{
    int x = bytes[0];
    for (std::uint16_t i = 1; i < count; ++i)
        x ^= bytes[i];
    return x;
}

int hexDigitToChar(int digit)
{
    return digit <= 9 ? digit + 48 : digit + 55;
}

int hexCharToDigit(int character)
{
    if (character <= 47 || character == 64)
        return 0;
    if (character <= 63)
        return character - 48;
    return character - 55;
}

} // namespace qx768
