// Modbus TCP gateways: the RTU frames the driver builds, carried as Modbus
// TCP requests, and the replies turned back into the RTU replies the driver
// judges. The driver stays unchanged; only the host's line knows of TCP.
//
// A request, from the driver's RTU frame S PDU CRC:
//
//   offset  width  value
//   0       2      transaction id, big-endian (the host counts it up)
//   2       2      protocol id, 0
//   4       2      length: the bytes that follow, 1 + PDU length
//   6       1      unit id: the RTU frame's station byte
//   7       n      the PDU: the RTU frame without station and CRC
//
// A reply carries the same header. It becomes the RTU reply unit id, PDU,
// CRC-16 (low byte first) when it matches: protocol id 0, the request's
// transaction id and unit id, and a length field that agrees with the bytes
// that came. Anything else that arrived becomes the RTU frame station, the
// PDU bytes that came, and the CRC with every bit inverted: a frame whose CRC
// fails, so the driver counts it as a bad reply (a wrong length when its
// length differs) and retries it as any other; it never passes as good.
// Nothing arrived stays nothing (no reply).
#ifndef QX768_HOST_MODBUS_TCP_H
#define QX768_HOST_MODBUS_TCP_H

#include "protocol/mbap.h"

#include <QByteArray>
#include <QString>

namespace host {

namespace modbus_tcp {

constexpr int kHeaderLength = static_cast<int>(qx768::kMbapHeaderLength);
constexpr int kMaxPduLength = static_cast<int>(qx768::kMaxMbapPduLength);
constexpr int kMaxAduLength = kHeaderLength + kMaxPduLength;
constexpr quint16 kDefaultPort = qx768::kModbusTcpPort;

// The Modbus TCP request for a driver's RTU frame; empty when the frame is
// not one (fewer than 4 bytes, a PDU above 253 bytes, or a wrong CRC).
// `unit` goes in the header instead of the frame's station when 0..255
// (unit_zero.h).
QByteArray requestFromRtu(const QByteArray &rtuFrame, quint16 transactionId, int unit = -1);
// The same into `out`, whose room is kept from call to call; false (and
// `out` empty) when the frame is not one.
bool requestFromRtu(const QByteArray &rtuFrame, quint16 transactionId, int unit, QByteArray &out);

// The whole length of the reply whose first bytes are given: 0 while fewer
// than 6 bytes are there, -1 when its length field lies outside 2..254
// (no reply can be framed from it).
int aduLength(const QByteArray &head);

// The RTU reply for the Modbus TCP reply bytes that arrived (at most one
// reply, as framed by aduLength) to the request of `transactionId` to
// `unit`, carrying `station` (when 0..255; else the unit) as its station.
QByteArray replyToRtu(const QByteArray &adu, quint16 transactionId, quint8 unit, int station = -1);
// The same into `out`, whose room is kept from call to call.
void replyToRtu(const QByteArray &adu, quint16 transactionId, quint8 unit, int station, QByteArray &out);

// Why the reply bytes that arrived are not the reply to that request, naming
// the header field ("transaction id 7, not 8"); empty when they are, or when
// nothing or less than a header came (a timeout or a wrong length then).
QString replyMismatch(const QByteArray &adu, quint16 transactionId, quint8 unit);

} // namespace modbus_tcp

} // namespace host

#endif
