/*
 * Turns an RTU frame into a Modbus TCP request and the gateway's answer back into an RTU frame,
 * keeping no state between calls. A caller sends what requestFromRtu builds, sizes the incoming
 * bytes with aduLength, then hands them to replyToRtu with the transaction id and unit it sent.
 * Bytes that don't match still give a frame, but with a CRC that fails; replyMismatch puts the
 * reason in words.
 */
#include "line/modbus_tcp.h"

#include "line/rtu_bytes.h"

#include <cstring>

namespace host {

namespace modbus_tcp {

namespace {

const std::uint8_t *bytesOf(const QByteArray &b) { return reinterpret_cast<const std::uint8_t *>(b.constData()); }

std::optional<qx768::MbapHeader> headerOf(const QByteArray &adu)
{
    return qx768::readMbap(bytesOf(adu), static_cast<std::size_t>(adu.size()));
}

} // namespace

bool requestFromRtu(const QByteArray &rtu, quint16 transactionId, int unit, QByteArray &out)
{
    const int pduLength = rtu.size() - 3;
    // The length tests come first, so the CRC check never sees a frame shorter than 4 bytes, whose
    // size less 2 could wrap around.
    if (pduLength < 1 || pduLength > kMaxPduLength ||
        !qx768::crcFollows(bytesOf(rtu), static_cast<std::uint16_t>(rtu.size() - 2))) {
        out.resize(0);
        return false;
    }
    // Written in place, the PDU straight from the frame.
    out.resize(kHeaderLength + pduLength);
    qx768::MbapHeader header;
    header.transaction = transactionId;
    // Counts the unit byte too: an 8-byte RTU frame has a 5-byte PDU, so the field is 6 and the
    // request 12 bytes.
    header.length = static_cast<quint16>(1 + pduLength);
    header.unit = static_cast<quint8>(unit >= 0 && unit <= 0xFF ? unit : static_cast<quint8>(rtu.at(0)));
    qx768::writeMbap(reinterpret_cast<std::uint8_t *>(out.data()), header);
    std::memcpy(out.data() + kHeaderLength, rtu.constData() + 1, static_cast<size_t>(pduLength));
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
    return qx768::mbapFrameLength(bytesOf(head), static_cast<std::size_t>(head.size()));
}

void replyToRtu(const QByteArray &adu, quint16 transactionId, quint8 unit, int station, QByteArray &out)
{
    // Without this a timeout would become a 3-byte bad frame.
    if (adu.isEmpty()) {
        out.resize(0);
        return;
    }
    const std::optional<qx768::MbapHeader> h = headerOf(adu);
    const bool matches = h && h->lengthFrames() && static_cast<std::size_t>(adu.size()) == h->frameLength() &&
                         h->transaction == transactionId && h->isModbus() && h->unit == unit;
    // A bare or partial header gives no PDU; the cap holds the RTU frame to 256 bytes.
    const int pdu = adu.size() > kHeaderLength ? qMin(adu.size() - kHeaderLength, kMaxPduLength) : 0;
    // One resize: station, PDU and CRC written in place.
    out.resize(1 + pdu + 2);
    char *p = out.data();
    p[0] = static_cast<char>(station >= 0 && station <= 0xFF ? station : unit);
    if (pdu > 0)
        std::memcpy(p + 1, adu.constData() + kHeaderLength, static_cast<size_t>(pdu));
    // Taken after station and PDU are in place, as it covers both. Inverting turns 0x1234 into
    // 0xEDCB, which can never equal the right CRC.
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
    const std::optional<qx768::MbapHeader> h = headerOf(adu);
    if (!h)
        return QString();
    if (h->transaction != transactionId)
        return QStringLiteral("transaction id %1, not %2").arg(h->transaction).arg(transactionId);
    if (!h->isModbus())
        return QStringLiteral("protocol id %1, not 0").arg(h->protocol);
    if (h->unit != unit)
        return QStringLiteral("unit id %1, not %2").arg(h->unit).arg(unit);
    // The field counts from the unit id, so the 6 bytes before it come off: 12 bytes must say 6.
    if (!h->lengthFrames() || static_cast<std::size_t>(adu.size()) != h->frameLength())
        return QStringLiteral("length field %1 for %2 bytes").arg(h->length).arg(adu.size() - 6);
    return QString();
}

} // namespace modbus_tcp

} // namespace host
