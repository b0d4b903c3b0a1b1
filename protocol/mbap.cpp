/*
 * Reads big-endian MBAP header fields from the start of a buffer, checking its size before any
 * byte is touched.
 */
#include "protocol/mbap.h"

namespace qx768 {

namespace {

constexpr std::size_t kProtocolAt = 2;
constexpr std::size_t kLengthAt = 4;

std::uint16_t be16(const std::uint8_t *b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

} // namespace

std::optional<MbapHeader> readMbap(const std::uint8_t *bytes, std::size_t size)
{
    if (size < kMbapHeaderLength)
        return std::nullopt;
    MbapHeader h;
    h.transaction = be16(bytes);
    h.protocol = be16(bytes + kProtocolAt);
    h.length = be16(bytes + kLengthAt);
    h.unit = bytes[kMbapUnitAt];
    return h;
}

std::optional<std::uint16_t> readMbapTransaction(const std::uint8_t *bytes, std::size_t size)
{
    if (size < kProtocolAt)
        return std::nullopt;
    return be16(bytes);
}

int mbapFrameLength(const std::uint8_t *bytes, std::size_t size)
{
    if (size < kMbapLengthCovers)
        return 0;
    // Only the length is filled in, so the protocol id plays no part. A length of 6 gives a frame
    // of 12 bytes; 0, 1 or anything above 254 gives -1.
    MbapHeader h;
    h.length = be16(bytes + kLengthAt);
    return h.lengthFrames() ? static_cast<int>(h.frameLength()) : -1;
}

} // namespace qx768
