// Modbus RTU frames as tests write them: the bytes, then the CRC the oracle
// gives, low byte first.
#ifndef QX768_TESTS_FRAMES_H
#define QX768_TESTS_FRAMES_H

#include "support/hex.h"
#include "support/reference_crc16.h"

#include <QByteArray>

inline QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t c = referenceCrc16(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                           static_cast<std::size_t>(frame.size()));
    return frame.append(static_cast<char>(c & 0xFF)).append(static_cast<char>(c >> 8));
}

inline QByteArray withCrc(const char *hexText)
{
    return withCrc(hex(hexText));
}

#endif
