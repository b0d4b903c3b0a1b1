#include "codec/rtu_read_frame.h"

#include "codec/checksums.h"
#include "protocol/areas.h"
#include "codec/frame.h"
#include "codec/modbus_codes.h"

#include <QtEndian>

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
//
// The eight bytes are also handled packed in one 64-bit integer, byte 0 in
// its low 8 bits: the frame cache keeps a block's frame so.
namespace {

// A bit read (functions 1, 2: quantity 8 x length bits) or a word read.
std::uint64_t packedRequest(const QueuedRequest &r, bool bits, bool withCrc = true)
{
    const ReadArea area = bits ? bitReadArea(r.areaType) : wordReadArea(r.areaType);
    const std::int64_t n = r.length;
    const std::uint32_t quantity = static_cast<std::uint32_t>(bits ? 8 * n : n) & 0xFFFFu;
    const std::uint32_t address = modbusAddress(area.offset, r.startAddress);
    std::uint64_t packed = static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.station) & 0xFFu) |
                           static_cast<std::uint64_t>(static_cast<std::uint32_t>(area.function) & 0xFFu) << 8 |
                           static_cast<std::uint64_t>(address >> 8) << 16 |
                           static_cast<std::uint64_t>(address & 0xFFu) << 24 |
                           static_cast<std::uint64_t>(quantity >> 8) << 32 |
                           static_cast<std::uint64_t>(quantity & 0xFFu) << 40;
    if (!withCrc)
        return packed;
    std::uint8_t header[kPackedCrcByte];
    for (int i = 0; i < kPackedCrcByte; ++i)
        header[i] = static_cast<std::uint8_t>(packed >> (8 * i));
    return packed | static_cast<std::uint64_t>(crc16(header, kPackedCrcByte)) << (8 * kPackedCrcByte);
}

void fill(PendingFrame &f, const QueuedRequest &r, std::uint64_t packed, bool bits)
{
    if (f.bytes.size() != kFixedFrameLength)
        f.bytes.resize(kFixedFrameLength);
    qToLittleEndian(packed, f.bytes.data());
    const std::int64_t n = r.length;
    setPendingFrame(f, r, wrapToInt((bits ? n : 2 * n) + kReadReplyOverhead), kReadReplyDataOffset,
                    bits ? r.length : wrapToInt(2 * n));
}

} // namespace

std::uint64_t packedReadRequest(const QueuedRequest &r, bool withCrc)
{
    return packedRequest(r, isBitArea(r.areaType), withCrc);
}

void fillReadFrame(PendingFrame &f, const QueuedRequest &r, std::uint64_t packed)
{
    fill(f, r, packed, isBitArea(r.areaType));
}

PendingFrame buildBitReadFrame(const QueuedRequest &r)
{
    PendingFrame f;
    fill(f, r, packedRequest(r, true), true);
    return f;
}

PendingFrame buildWordReadFrame(const QueuedRequest &r)
{
    PendingFrame f;
    fill(f, r, packedRequest(r, false), false);
    return f;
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
