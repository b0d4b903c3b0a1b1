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

// Appends the CRC of all of `frame`'s bytes, low byte first. A template so
// that the simulator's byte vectors and the host's byte arrays share it.
template <typename Bytes> void appendCrc(Bytes &frame)
{
    using Byte = typename Bytes::value_type;
    const std::uint16_t c =
        crc16(reinterpret_cast<const std::uint8_t *>(frame.data()), static_cast<std::uint16_t>(frame.size()));
    frame.push_back(static_cast<Byte>(c & 0xFFu));
    frame.push_back(static_cast<Byte>(c >> 8));
}

} // namespace qx768

#endif
