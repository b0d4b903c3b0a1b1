// Checksums over byte runs used by the frame codec: the CRC-16 of Modbus RTU
// (protocol/crc16.h) and the record framing's sum. All are pure; counts are
// unsigned 16-bit, so a caller's count is taken modulo 65536.
#ifndef OSTREL_CODEC_CHECKSUMS_H
#define OSTREL_CODEC_CHECKSUMS_H

#include "protocol/crc16.h"

#include <cstdint>

namespace qx768 {

// Sum of the bytes as unsigned values; the record framing sends its low 8 bits.
std::uint32_t byteSum(const std::uint8_t *bytes, std::uint16_t count);

} // namespace qx768

#endif
