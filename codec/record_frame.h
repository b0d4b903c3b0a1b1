// The record framing: the driver's own description of a request, field by
// field, between a length byte and an 8-bit sum. The peer answers in Modbus
// RTU form, so the reply fields are those of the RTU frames.
#ifndef OSTREL_CODEC_RECORD_FRAME_H
#define OSTREL_CODEC_RECORD_FRAME_H

#include "ostrel_qx768/records.h"
#include "protocol/functions.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qx768 {

// Framed whatever the area code: the area map is not applied here.
PendingFrame buildRecordReadFrame(const QueuedRequest &request);
PendingFrame buildRecordWriteFrame(const QueuedRequest &request);
// Makes `frame` the read frame of the request, reusing the frame's byte
// array (no allocation while it keeps the capacity of a read frame).
void fillRecordReadFrame(PendingFrame &frame, const QueuedRequest &request);

// The frame the scheduler sends for a read or a write, or nothing when the
// request cannot be framed: a station that is not one byte, a read longer
// than one Modbus read reply carries (the peer answers in that form), or a
// write whose frame is longer than its one length byte can describe.
std::optional<PendingFrame> buildRecordFrame(const QueuedRequest &request, bool write);
// True when a read of the block has a record frame, as far as its area and
// length go: an area's read must fit one Modbus read reply, a code outside
// 0..9 its 16-bit length field.
bool fitsOneRecordRead(const QueuedRequest &request);

// The header's length and the frame's limit are the protocol's
// (protocol/functions.h); the sum byte follows the data, so a read frame is
// kRecordHeaderLength + 1 bytes.
constexpr int kRecordReadFrameLength = kRecordHeaderLength + 1;
constexpr std::size_t kRecordLengthAt = 0;
constexpr std::size_t kRecordSumLength = 1;

// The header's fields after the length byte, in their order on the wire,
// each big-endian: what the builders write and the reader takes back.
struct RecordField {
    int QueuedRequest::*member;
    int width;
};
inline constexpr RecordField kRecordFields[] = {
    {&QueuedRequest::sourceKind, 1}, {&QueuedRequest::operation, 1}, {&QueuedRequest::tag, 1},
    {&QueuedRequest::station, 1},    {&QueuedRequest::areaType, 2},  {&QueuedRequest::startAddress, 4},
    {&QueuedRequest::length, 2},     {&QueuedRequest::aux1, 4},      {&QueuedRequest::aux2, 4},
};

enum class RecordFault { None, Length, Sum };

// The request a record frame describes, read back field by field as the
// builders above write them (the peer's side), the write data as it came;
// nothing with the fault when the length byte is not the frame's length (or
// the frame is shorter than a read's) or the sum is wrong. In a source of
// its own (record_frame_read.cpp), so that the driver's library, which only
// builds these frames, does not carry it.
std::optional<QueuedRequest> readRecordFrame(const std::uint8_t *frame, std::size_t size, RecordFault &fault);

} // namespace qx768

#endif
