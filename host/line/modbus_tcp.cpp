#include "line/modbus_tcp.h"

#include "line/rtu_bytes.h"

#include <cstring>

namespace host {

namespace modbus_tcp {

namespace {

quint16 word(const QByteArray &bytes, int at)
{
    return static_cast<quint16>(static_cast<quint8>(bytes.at(at)) << 8 | static_cast<quint8>(bytes.at(at + 1)));
}

} // namespace

bool requestFromRtu(const QByteArray &rtu, quint16 transactionId, int unit, QByteArray &out)
{
    const int pduLength = rtu.size() - 3;
    const quint16 crc = pduLength < 1 || pduLength > kMaxPduLength ? 0 : crc16Of(rtu, rtu.size() - 2);
    if (pduLength < 1 || pduLength > kMaxPduLength || static_cast<quint8>(rtu.at(rtu.size() - 2)) != (crc & 0xFF) ||
        static_cast<quint8>(rtu.at(rtu.size() - 1)) != (crc >> 8)) {
        out.resize(0);
        return false;
    }
    // Written in place, the PDU straight from the frame.
    out.resize(kHeaderLength + pduLength);
    char *p = out.data();
    const quint16 length = static_cast<quint16>(1 + pduLength);
    p[0] = static_cast<char>(transactionId >> 8);
    p[1] = static_cast<char>(transactionId & 0xFF);
    p[2] = 0;
    p[3] = 0;
    p[4] = static_cast<char>(length >> 8);
    p[5] = static_cast<char>(length & 0xFF);
    p[6] = unit >= 0 && unit <= 0xFF ? static_cast<char>(unit) : rtu.at(0);
    std::memcpy(p + kHeaderLength, rtu.constData() + 1, static_cast<size_t>(pduLength));
    return true;
}

QByteArray requestFromRtu(const QByteArray &rtu, quint16 transactionId, int unit)
{
    QByteArray adu;
    requestFromRtu(rtu, transactionId, unit, adu);
    return adu;
}

int aduLength(const QByteArray &head)
{
    if (head.size() < 6)
        return 0;
    const int length = word(head, 4);
    if (length < 2 || length > 1 + kMaxPduLength)
        return -1;
    return 6 + length;
}

void replyToRtu(const QByteArray &adu, quint16 transactionId, quint8 unit, int station, QByteArray &out)
{
    if (adu.isEmpty()) {
        out.resize(0);
        return;
    }
    const int length = aduLength(adu);
    const bool matches = length > 0 && adu.size() == length && word(adu, 0) == transactionId &&
                         word(adu, 2) == 0 && static_cast<quint8>(adu.at(6)) == unit;
    const int pdu = adu.size() > kHeaderLength ? qMin(adu.size() - kHeaderLength, kMaxPduLength) : 0;
    // One resize: station, PDU and CRC written in place.
    out.resize(1 + pdu + 2);
    char *p = out.data();
    p[0] = static_cast<char>(station >= 0 && station <= 0xFF ? station : unit);
    if (pdu > 0)
        std::memcpy(p + 1, adu.constData() + kHeaderLength, static_cast<size_t>(pdu));
    const quint16 crc = static_cast<quint16>(crc16Of(out, 1 + pdu) ^ (matches ? 0 : 0xFFFF));
    p[1 + pdu] = static_cast<char>(crc & 0xFF);
    p[2 + pdu] = static_cast<char>(crc >> 8);
}

QByteArray replyToRtu(const QByteArray &adu, quint16 transactionId, quint8 unit, int station)
{
    QByteArray rtu;
    rtu.reserve(kMaxPduLength + 3);
    replyToRtu(adu, transactionId, unit, station, rtu);
    return rtu;
}

QString replyMismatch(const QByteArray &adu, quint16 transactionId, quint8 unit)
{
    if (adu.size() < kHeaderLength)
        return QString();
    if (word(adu, 0) != transactionId)
        return QStringLiteral("transaction id %1, not %2").arg(word(adu, 0)).arg(transactionId);
    if (word(adu, 2) != 0)
        return QStringLiteral("protocol id %1, not 0").arg(word(adu, 2));
    if (static_cast<quint8>(adu.at(6)) != unit)
        return QStringLiteral("unit id %1, not %2").arg(static_cast<quint8>(adu.at(6))).arg(unit);
    const int length = aduLength(adu);
    if (length <= 0 || adu.size() != length)
        return QStringLiteral("length field %1 for %2 bytes").arg(word(adu, 4)).arg(adu.size() - 6);
    return QString();
}

} // namespace modbus_tcp

} // namespace host
