// CRC-16/MODBUS: polynomial 0xA001 (reflected 0x8005), initial 0xFFFF, no
// final XOR. On the wire it follows the bytes it covers, low byte first.
// The count is unsigned 16-bit, so a caller's count is taken modulo 65536.
#ifndef OSTREL_PROTOCOL_CRC16_H
#define OSTREL_PROTOCOL_CRC16_H

#include <cstdint>

namespace qx768 {

std::uint16_t crc16(const std::uint8_t *bytes, std::uint16_t count);

// True when the two bytes after `count` bytes are their CRC, low byte first.
bool crcFollows(const std::uint8_t *bytes, std::uint16_t count);

} // namespace qx768

#endif
