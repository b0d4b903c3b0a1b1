// CRC-16/MODBUS computed the plain way, bit by bit, as the Modbus documents
// give it: the oracle the tests hold the driver's CRC against, and the CRC of
// the replies a scripted PLC makes.
#ifndef QX768_TESTS_REFERENCE_CRC16_H
#define QX768_TESTS_REFERENCE_CRC16_H

#include <cstddef>
#include <cstdint>

inline std::uint16_t referenceCrc16(const std::uint8_t *bytes, std::size_t count)
{
    std::uint16_t c = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        c ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(c >> 1);
    }
    return c;
}

#endif
