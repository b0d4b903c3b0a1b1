// Checksums over byte runs used by the frame codec. All are pure; counts are
// unsigned 16-bit, so a caller's count is taken modulo 65536.
#ifndef OSTREL_CODEC_CHECKSUMS_H
#define OSTREL_CODEC_CHECKSUMS_H

#include <cstdint>

namespace qx768 {

// CRC-16/MODBUS: polynomial 0xA001 (reflected 0x8005), initial 0xFFFF, no
// final XOR. On the wire it follows the bytes it covers, low byte first.
std::uint16_t crc16(const std::uint8_t *bytes, std::uint16_t count);

// Sum of the bytes as unsigned values; the record framing sends its low 8 bits.
std::uint32_t byteSum(const std::uint8_t *bytes, std::uint16_t count);

} // namespace qx768

#endif
