#include "codec/rtu_read_frame.h"

#include "protocol/areas.h"
#include "codec/frame.h"
#include "codec/modbus_codes.h"

namespace qx768 {

// Read request, 8 bytes:
//
//  offset  value
//   0      station (low 8 bits)
//   1      function: 1/2 bits, 3/4 words
//   2-3    Modbus address, big-endian (offset + startAddress, modulo 65536)
//   4-5    quantity, big-endian: 8 x length bits, or length words
//   6-7    CRC-16 of bytes 0..5, low byte first
//
// The reply is station, function, byte count, the data from position 3, CRC.
// A bit read block counts its length in bytes of 8 bits and starts on a
// multiple of 8, so the reply's data bytes map onto whole image bytes.
namespace {

QByteArray readRequestBytes(const QueuedRequest &r, ReadArea area, std::int64_t quantity)
{
    QByteArray bytes;
    bytes.reserve(kFixedFrameLength);
    appendByte(bytes, static_cast<std::uint32_t>(r.station));
    appendByte(bytes, static_cast<std::uint32_t>(area.function));
    appendBe16(bytes, modbusAddress(area.offset, r.startAddress));
    appendBe16(bytes, static_cast<std::uint32_t>(quantity));
    appendCrc(bytes);
    return bytes;
}

} // namespace

PendingFrame buildBitReadFrame(const QueuedRequest &r)
{
    const std::int64_t n = r.length;
    return makePendingFrame(readRequestBytes(r, bitReadArea(r.areaType), 8 * n), r,
                            wrapToInt(n + kReadReplyOverhead), kReadReplyDataOffset, r.length);
}

PendingFrame buildWordReadFrame(const QueuedRequest &r)
{
    const std::int64_t n = r.length;
    return makePendingFrame(readRequestBytes(r, wordReadArea(r.areaType), n), r,
                            wrapToInt(2 * n + kReadReplyOverhead), kReadReplyDataOffset, wrapToInt(2 * n));
}

bool fitsOneRead(const QueuedRequest &r)
{
    if (isBitArea(r.areaType))
        return r.length >= 0 && r.length <= kMaxReadBitBytes;
    if (isWordArea(r.areaType))
        return r.length >= 0 && r.length <= kMaxReadRegisters;
    return false;
}

std::optional<PendingFrame> buildRtuReadFrame(const QueuedRequest &r)
{
    if (!isWireStation(r.station) || !fitsOneRead(r))
        return std::nullopt;
    return isBitArea(r.areaType) ? buildBitReadFrame(r) : buildWordReadFrame(r);
}

} // namespace qx768
