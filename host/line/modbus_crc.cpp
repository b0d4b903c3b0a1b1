/*
 * Computes the Modbus CRC bit by bit and uses it to tell a genuine exception reply from other
 * bytes.
 */
#include "line/modbus_crc.h"

quint16 modbusCrc(const QByteArray &bytes, int count)
{
    quint16 c = 0xFFFF;
    for (int i = 0; i < count && i < bytes.size(); ++i) {
        c ^= static_cast<quint8>(bytes.at(i));
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? static_cast<quint16>((c >> 1) ^ 0xA001) : static_cast<quint16>(c >> 1);
    }
    return c;
}

bool isExceptionReply(const QByteArray &bytes)
{
    if (bytes.size() < 5 || (static_cast<quint8>(bytes.at(1)) & 0x80) == 0)
        return false;
    // The CRC covers station, function and code; its low byte comes first on the wire.
    const quint16 c = modbusCrc(bytes, 3);
    return static_cast<quint8>(bytes.at(3)) == (c & 0xFF) && static_cast<quint8>(bytes.at(4)) == (c >> 8);
}
