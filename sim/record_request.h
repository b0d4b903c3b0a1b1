// A record frame read back into the request it describes, by the driver's
// codec, which builds these frames (codec/record_frame.h), with the note the
// simulator gives a frame it cannot read.
#ifndef QX768_SIM_RECORD_REQUEST_H
#define QX768_SIM_RECORD_REQUEST_H

#include "codec/record_frame.h"
#include "ostrel_qx768/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// Byte 0 of a record frame is its length, checksum included; the shortest
// frame is a read: the header and the checksum.
constexpr std::size_t kRecordLengthAt = qx768::kRecordLengthAt;
constexpr std::size_t kRecordMinLength = qx768::kRecordReadFrameLength;

// The request, or nothing with the reason in `why` (bad length, bad sum).
std::optional<QueuedRequest> parseRecordFrame(const std::uint8_t *frame, std::size_t size, std::string &why);

} // namespace sim

#endif
