#include "codec/frame.h"

#include "codec/checksums.h"
#include "codec/modbus_codes.h"

namespace qx768 {

void appendByte(QByteArray &frame, std::uint32_t value)
{
    frame.append(static_cast<char>(value & 0xFFu));
}

void appendBe16(QByteArray &frame, std::uint32_t value)
{
    appendByte(frame, value >> 8);
    appendByte(frame, value);
}

void appendBe32(QByteArray &frame, std::uint32_t value)
{
    appendBe16(frame, value >> 16);
    appendBe16(frame, value);
}

void appendCrc(QByteArray &frame)
{
    const std::uint16_t c = crc16(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                  static_cast<std::uint16_t>(frame.size()));
    appendByte(frame, c);
    appendByte(frame, c >> 8u);
}

int wrapToInt(std::int64_t value)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

namespace {

template <typename Shared> void assignShared(Shared &to, const Shared &from)
{
    if (!to.isSharedWith(from))
        to = from;
}

void copyRequest(QueuedRequest &to, const QueuedRequest &from)
{
    to.sourceKind = from.sourceKind;
    to.sourceId = from.sourceId;
    to.operation = from.operation;
    to.framing = from.framing;
    to.tag = from.tag;
    to.resultCode = from.resultCode;
    assignShared(to.hostText, from.hostText);
    assignShared(to.addressText, from.addressText);
    to.areaType = from.areaType;
    to.startAddress = from.startAddress;
    to.station = from.station;
    to.length = from.length;
    to.aux1 = from.aux1;
    to.aux2 = from.aux2;
    assignShared(to.data, from.data);
}

} // namespace

void setPendingFrame(PendingFrame &f, const QueuedRequest &request, int replyLength, int dataOffset,
                     int dataLength)
{
    f.sendLength = f.bytes.size();
    const bool broadcast = request.station == kBroadcastStation;
    f.replyLength = broadcast ? 0 : replyLength;
    f.dataOffset = broadcast ? 0 : dataOffset;
    f.dataLength = broadcast ? 0 : dataLength;
    copyRequest(f.request, request);
    f.reserved[0] = f.reserved[1] = f.reserved[2] = 0;
}

PendingFrame makePendingFrame(const QByteArray &bytes, const QueuedRequest &request, int replyLength,
                              int dataOffset, int dataLength)
{
    PendingFrame f;
    f.bytes = bytes;
    setPendingFrame(f, request, replyLength, dataOffset, dataLength);
    return f;
}

} // namespace qx768
