// CRC-16 of Modbus RTU, for recognising a complete exception reply on the
// line before the response timeout.
#ifndef QX768_HOST_MODBUS_CRC_H
#define QX768_HOST_MODBUS_CRC_H

#include <QByteArray>

quint16 modbusCrc(const QByteArray &bytes, int count);
// A 5-byte Modbus exception reply at the start of `bytes`: function code with
// its high bit set and a right CRC.
bool isExceptionReply(const QByteArray &bytes);

#endif
