// Small helpers shared by the frame builders: big-endian fields, the CRC
// trailer, and the PendingFrame record around a frame's bytes.
#ifndef OSTREL_CODEC_FRAME_H
#define OSTREL_CODEC_FRAME_H

#include "codec/modbus_codes.h"
#include "ostrel_qx768/records.h"

#include <QByteArray>
#include <cstdint>

namespace qx768 {

void appendByte(QByteArray &frame, std::uint32_t value);
void appendBe16(QByteArray &frame, std::uint32_t value);
void appendBe32(QByteArray &frame, std::uint32_t value);
// Appends the CRC-16 of everything in the frame so far, low byte first.
void appendCrc(QByteArray &frame);

// An int field computed from host values that may be far out of range: the
// sum is formed in 64 bits and wrapped to 32, never overflowing.
int wrapToInt(std::int64_t value);

// Copies the fourteen fields a request shares with the records it is handed
// back in (a frame's copy, a ComResult), from sourceKind to aux2; the texts
// only where they differ, so that refilling a record for the same block
// costs no reference counting. Data and queueKind are the caller's.
template <typename Record> void copyRequestFields(Record &to, const QueuedRequest &from)
{
    to.sourceKind = from.sourceKind;
    to.sourceId = from.sourceId;
    to.operation = from.operation;
    to.framing = from.framing;
    to.tag = from.tag;
    to.resultCode = from.resultCode;
    if (!to.hostText.isSharedWith(from.hostText))
        to.hostText = from.hostText;
    if (!to.addressText.isSharedWith(from.addressText))
        to.addressText = from.addressText;
    to.areaType = from.areaType;
    to.startAddress = from.startAddress;
    to.station = from.station;
    to.length = from.length;
    to.aux1 = from.aux1;
    to.aux2 = from.aux2;
}

// Wraps the bytes into a PendingFrame with a copy of the request. A frame to
// station 0 reaches every station and is answered by none, so its reply
// fields are all 0.
PendingFrame makePendingFrame(const QByteArray &bytes, const QueuedRequest &request, int replyLength,
                              int dataOffset, int dataLength);
// The same for a frame whose bytes are in place already: every field but
// `bytes` is set, the request copied (texts and data assigned only where
// they differ, so refilling a frame for the same block costs no reference
// counting).
void setPendingFrame(PendingFrame &frame, const QueuedRequest &request, int replyLength, int dataOffset,
                     int dataLength);

} // namespace qx768

#endif
