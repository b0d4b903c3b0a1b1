#include "protocol/crc16.h"

#include <array>

namespace qx768 {

namespace {

// Slice-by-16 tables of CRC-16/MODBUS, made at compile time from the
// polynomial. kCrcSlices[0][b] is the CRC register after shifting the byte b
// through a zero register (the classic byte table); kCrcSlices[k][b] is the
// same followed by k zero bytes. Sixteen bytes then cost sixteen lookups and
// no bit steps (8 KB of tables, within a first-level cache), and the result
// is the bit-by-bit CRC exactly.
using CrcSlices = std::array<std::array<std::uint16_t, 256>, 16>;

constexpr std::uint16_t kCrcPolynomial = 0xA001; // 0x8005 reflected

constexpr CrcSlices makeCrcSlices()
{
    CrcSlices t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned c = b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
        t[0][b] = static_cast<std::uint16_t>(c);
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (unsigned b = 0; b < 256; ++b)
            t[k][b] = static_cast<std::uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu]);
    return t;
}

constexpr CrcSlices kCrcSlices = makeCrcSlices();

} // namespace

std::uint16_t crc16(const std::uint8_t *bytes, std::uint16_t count)
{
    unsigned c = 0xFFFF;
    const std::uint8_t *p = bytes;
    unsigned left = count;
    // The register is 16 bits wide: it folds into the first two bytes of
    // each run of sixteen, and each byte then adds its own slice.
    for (; left >= 16; left -= 16, p += 16) {
        const unsigned x = c ^ (p[0] | (static_cast<unsigned>(p[1]) << 8));
        c = kCrcSlices[15][x & 0xFFu] ^ kCrcSlices[14][x >> 8] ^ kCrcSlices[13][p[2]] ^ kCrcSlices[12][p[3]] ^
            kCrcSlices[11][p[4]] ^ kCrcSlices[10][p[5]] ^ kCrcSlices[9][p[6]] ^ kCrcSlices[8][p[7]] ^
            kCrcSlices[7][p[8]] ^ kCrcSlices[6][p[9]] ^ kCrcSlices[5][p[10]] ^ kCrcSlices[4][p[11]] ^
            kCrcSlices[3][p[12]] ^ kCrcSlices[2][p[13]] ^ kCrcSlices[1][p[14]] ^ kCrcSlices[0][p[15]];
    }
    if (left >= 8) {
        const unsigned x = c ^ (p[0] | (static_cast<unsigned>(p[1]) << 8));
        c = kCrcSlices[7][x & 0xFFu] ^ kCrcSlices[6][x >> 8] ^ kCrcSlices[5][p[2]] ^ kCrcSlices[4][p[3]] ^
            kCrcSlices[3][p[4]] ^ kCrcSlices[2][p[5]] ^ kCrcSlices[1][p[6]] ^ kCrcSlices[0][p[7]];
        left -= 8;
        p += 8;
    }
    for (; left > 0; --left, ++p)
        c = (c >> 8) ^ kCrcSlices[0][(c ^ *p) & 0xFFu];
    return static_cast<std::uint16_t>(c);
}

bool crcFollows(const std::uint8_t *bytes, std::uint16_t count)
{
    const std::uint16_t c = crc16(bytes, count);
    return bytes[count] == (c & 0xFFu) && bytes[count + 1] == (c >> 8);
}

} // namespace qx768
