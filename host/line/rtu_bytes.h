// The protocol's CRC-16 and exception test on the host's byte arrays.
#ifndef QX768_HOST_RTU_BYTES_H
#define QX768_HOST_RTU_BYTES_H

#include "protocol/crc16.h"
#include "protocol/exceptions.h"

#include <QByteArray>

#include <cstdint>

namespace host {

// CRC-16 of the first `count` bytes (at most all of them).
inline quint16 crc16Of(const QByteArray &bytes, int count)
{
    const int n = count < 0 ? 0 : count < bytes.size() ? count : bytes.size();
    return qx768::crc16(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::uint16_t>(n));
}

// A complete exception reply at the start of `bytes`.
inline bool isExceptionReply(const QByteArray &bytes)
{
    return qx768::isExceptionReply(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size()));
}

} // namespace host

#endif
