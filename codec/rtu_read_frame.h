// Modbus RTU read frames (functions 1, 2, 3 and 4). Pure: a request in, the
// frame with its expected reply out.
#ifndef OSTREL_CODEC_RTU_READ_FRAME_H
#define OSTREL_CODEC_RTU_READ_FRAME_H

#include "ostrel_qx768/records.h"

#include <cstdint>
#include <optional>

namespace qx768 {

// Bit read for areas 0..4, word read for 5..9, nothing for any other code.
// Nothing, too, for a station that is not one byte, or a length that one
// read cannot carry (negative, more than 250 bytes of bits or 125 words).
std::optional<PendingFrame> buildRtuReadFrame(const QueuedRequest &request);
// True when the block's length is one that a single Modbus read carries.
bool fitsOneRead(const QueuedRequest &request);
PendingFrame buildBitReadFrame(const QueuedRequest &request);
PendingFrame buildWordReadFrame(const QueuedRequest &request);

// The read request of a block (an area 0..9 whose length fitsOneRead) as its
// eight bytes packed in one integer, byte i in bits 8i..8i+7: bytes 0..5 say
// everything the request asks, bytes 6 and 7 are their CRC (0 without it).
std::uint64_t packedReadRequest(const QueuedRequest &request, bool withCrc = true);
constexpr int kPackedCrcByte = 6;
// Makes `frame` the read request of the block from its packed bytes, reusing
// the frame's byte array (no allocation while it is not shared).
void fillReadFrame(PendingFrame &frame, const QueuedRequest &request, std::uint64_t packed);

} // namespace qx768

#endif
