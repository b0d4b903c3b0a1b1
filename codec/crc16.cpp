#include "codec/checksums.h"

namespace qx768 {

// Computed bit by bit: frames are a few hundred bytes at most, and the plain
// form is the one the Modbus documents give.
std::uint16_t crc16(const std::uint8_t *bytes, std::uint16_t count)
{
    std::uint16_t c = 0xFFFF;
    for (std::uint16_t i = 0; i < count; ++i) {
        c ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(c >> 1);
    }
    return c;
}

} // namespace qx768
