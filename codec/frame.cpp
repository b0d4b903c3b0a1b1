/*
 * Appends big-endian fields to a frame and fills the PendingFrame record around it. Wider appends
 * are made of narrower ones, down to appendByte(), which keeps the low 8 bits. The bytes must be
 * complete before setPendingFrame(), which takes the send length from them.
 */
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
    // Bits above 16 drop out: 12345 hex appends 23, then 45.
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
    // Keeps the low 32 bits: 4294967297 becomes 1.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

void setPendingFrame(PendingFrame &f, const QueuedRequest &request, int replyLength, int dataOffset,
                     int dataLength)
{
    f.sendLength = f.bytes.size();
    const bool broadcast = request.station == kBroadcastStation;
    f.replyLength = broadcast ? 0 : replyLength;
    f.dataOffset = broadcast ? 0 : dataOffset;
    f.dataLength = broadcast ? 0 : dataLength;
    copyRequestFields(f.request, request);
    // copyRequestFields() leaves data out, so it is copied here, and only when not already shared.
    if (!f.request.data.isSharedWith(request.data))
        f.request.data = request.data;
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
