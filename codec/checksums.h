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

// Modbus ASCII LRC, ((NOT sum) AND 0xFF) + 1: a sum that is a multiple of 256
// (the empty run included) gives 256, not 0.
int lrc(const std::uint8_t *bytes, std::uint16_t count);

// The first byte XOR every following one; the first byte is always read, so
// the run must hold at least one byte.
int xorBytes(const std::uint8_t *bytes, std::uint16_t count);

// 0..9 give '0'..'9', 10..15 'A'..'F'; no range check.
int hexDigitToChar(int digit);

// The reverse, without folding lower case: below '0' and '@' give 0.
int hexCharToDigit(int character);

} // namespace qx768

#endif
