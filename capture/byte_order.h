// Appending integers to a byte vector: pcap and pcapng fields are written in
// little-endian order, network headers in big-endian order.
#ifndef QX768_CAPTURE_BYTE_ORDER_H
#define QX768_CAPTURE_BYTE_ORDER_H

#include "capture_types.h"

namespace capture {

inline void putLe16(Bytes &b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void putLe32(Bytes &b, std::uint32_t v)
{
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}

inline void putBe16(Bytes &b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

inline void putBe32(Bytes &b, std::uint32_t v)
{
    putBe16(b, v >> 16);
    putBe16(b, v & 0xFFFF);
}

inline std::uint32_t be16At(const std::uint8_t *p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

inline std::uint32_t be32At(const std::uint8_t *p) { return be16At(p) << 16 | be16At(p + 2); }

} // namespace capture

#endif
