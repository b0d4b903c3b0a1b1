#include "line/modbus_tcp.h"

#include "line/rtu_bytes.h"

namespace host {

namespace modbus_tcp {

namespace {

quint16 word(const QByteArray &bytes, int at)
{
    return static_cast<quint16>(static_cast<quint8>(bytes.at(at)) << 8 | static_cast<quint8>(bytes.at(at + 1)));
}

void appendWord(QByteArray &bytes, quint16 v)
{
    bytes.append(static_cast<char>(v >> 8)).append(static_cast<char>(v & 0xFF));
}

void appendCrc(QByteArray &frame, bool inverted)
{
    qx768::appendCrc(frame);
    if (inverted) {
        frame[frame.size() - 2] = static_cast<char>(~frame.at(frame.size() - 2));
        frame[frame.size() - 1] = static_cast<char>(~frame.at(frame.size() - 1));
    }
}

} // namespace

QByteArray requestFromRtu(const QByteArray &rtu, quint16 transactionId, int unit)
{
    const int pduLength = rtu.size() - 3;
    if (pduLength < 1 || pduLength > kMaxPduLength)
        return QByteArray();
    const quint16 crc = crc16Of(rtu, rtu.size() - 2);
    if (static_cast<quint8>(rtu.at(rtu.size() - 2)) != (crc & 0xFF) ||
        static_cast<quint8>(rtu.at(rtu.size() - 1)) != (crc >> 8))
        return QByteArray();
    QByteArray adu;
    adu.reserve(kHeaderLength + pduLength);
    appendWord(adu, transactionId);
    appendWord(adu, 0);
    appendWord(adu, static_cast<quint16>(1 + pduLength));
    adu.append(unit >= 0 && unit <= 0xFF ? static_cast<char>(unit) : rtu.at(0));
    // Straight from the frame: no array made for the part.
    adu.append(rtu.constData() + 1, pduLength);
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

QByteArray replyToRtu(const QByteArray &adu, quint16 transactionId, quint8 unit, int station)
{
    if (adu.isEmpty())
        return QByteArray();
    const int length = aduLength(adu);
    const bool matches = length > 0 && adu.size() == length && word(adu, 0) == transactionId &&
                         word(adu, 2) == 0 && static_cast<quint8>(adu.at(6)) == unit;
    QByteArray rtu;
    rtu.reserve(kMaxPduLength + 3);
    rtu.append(static_cast<char>(station >= 0 && station <= 0xFF ? station : unit));
    if (adu.size() > kHeaderLength)
        rtu.append(adu.constData() + kHeaderLength, qMin(adu.size() - kHeaderLength, kMaxPduLength));
    appendCrc(rtu, !matches);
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
