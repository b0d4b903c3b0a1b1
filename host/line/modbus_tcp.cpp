#include "line/modbus_tcp.h"

#include "line/rtu_bytes.h"

namespace host {

namespace modbus_tcp {

namespace {

const std::uint8_t *bytesOf(const QByteArray &b) { return reinterpret_cast<const std::uint8_t *>(b.constData()); }

std::optional<qx768::MbapHeader> headerOf(const QByteArray &adu)
{
    return qx768::readMbap(bytesOf(adu), static_cast<std::size_t>(adu.size()));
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
    if (!qx768::crcFollows(bytesOf(rtu), static_cast<std::uint16_t>(rtu.size() - 2)))
        return QByteArray();
    QByteArray adu;
    adu.reserve(kHeaderLength + pduLength);
    qx768::MbapHeader header;
    header.transaction = transactionId;
    header.length = static_cast<quint16>(1 + pduLength);
    header.unit = static_cast<quint8>(unit >= 0 && unit <= 0xFF ? unit : static_cast<quint8>(rtu.at(0)));
    qx768::appendMbap(adu, header);
    // Straight from the frame: no array made for the part.
    adu.append(rtu.constData() + 1, pduLength);
    return adu;
}

int aduLength(const QByteArray &head)
{
    return qx768::mbapFrameLength(bytesOf(head), static_cast<std::size_t>(head.size()));
}

QByteArray replyToRtu(const QByteArray &adu, quint16 transactionId, quint8 unit, int station)
{
    if (adu.isEmpty())
        return QByteArray();
    const std::optional<qx768::MbapHeader> h = headerOf(adu);
    const bool matches = h && h->lengthFrames() && static_cast<std::size_t>(adu.size()) == h->frameLength() &&
                         h->transaction == transactionId && h->isModbus() && h->unit == unit;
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
    const std::optional<qx768::MbapHeader> h = headerOf(adu);
    if (!h)
        return QString();
    if (h->transaction != transactionId)
        return QStringLiteral("transaction id %1, not %2").arg(h->transaction).arg(transactionId);
    if (!h->isModbus())
        return QStringLiteral("protocol id %1, not 0").arg(h->protocol);
    if (h->unit != unit)
        return QStringLiteral("unit id %1, not %2").arg(h->unit).arg(unit);
    if (!h->lengthFrames() || static_cast<std::size_t>(adu.size()) != h->frameLength())
        return QStringLiteral("length field %1 for %2 bytes").arg(h->length).arg(adu.size() - 6);
    return QString();
}

} // namespace modbus_tcp

} // namespace host
