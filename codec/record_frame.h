// The record framing: the driver's own description of a request, field by
// field, between a length byte and an 8-bit sum. The peer answers in Modbus
// RTU form, so the reply fields are those of the RTU frames.
#ifndef OSTREL_CODEC_RECORD_FRAME_H
#define OSTREL_CODEC_RECORD_FRAME_H

#include "ostrel_qx768/records.h"

#include <optional>

namespace qx768 {

// Framed whatever the area code: the area map is not applied here.
PendingFrame buildRecordReadFrame(const QueuedRequest &request);
PendingFrame buildRecordWriteFrame(const QueuedRequest &request);

// The frame the scheduler sends for a read or a write, or nothing when the
// request cannot be framed: a station that is not one byte.
std::optional<PendingFrame> buildRecordFrame(const QueuedRequest &request, bool write);

// Bytes before the write data (length byte to aux2); the sum byte follows
// the data, so a read frame is kRecordHeaderLength + 1 bytes.
constexpr int kRecordHeaderLength = 21;
constexpr int kRecordReadFrameLength = kRecordHeaderLength + 1;

} // namespace qx768

#endif
