// Modbus RTU write frames (functions 5, 6 and 16). Pure: a request in, the
// frame out, or nothing when the area cannot be written.
#ifndef OSTREL_CODEC_RTU_WRITE_FRAME_H
#define OSTREL_CODEC_RTU_WRITE_FRAME_H

#include "ostrel_qx768/records.h"

#include <optional>

namespace qx768 {

// Coils for areas 1, 2, 4; registers for 6, 7, 9; nothing otherwise. Also
// nothing for a station that is not one byte, or a register write whose
// length is negative or more than the 123 registers one request carries.
std::optional<PendingFrame> buildRtuWriteFrame(const QueuedRequest &request);
PendingFrame buildCoilWriteFrame(const QueuedRequest &request);
std::optional<PendingFrame> buildRegisterWriteFrame(const QueuedRequest &request);

} // namespace qx768

#endif
