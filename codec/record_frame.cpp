#include "codec/record_frame.h"

#include "protocol/areas.h"
#include "codec/checksums.h"
#include "codec/frame.h"
#include "codec/modbus_codes.h"
#include "codec/rtu_read_frame.h"

namespace qx768 {

// Record frame, multi-byte fields big-endian, m bytes of write data:
//
//  offset  width  value
//   0       1     length of the whole frame, sum included (low 8 bits)
//   1       1     sourceKind
//   2       1     operation (0 read, 1 write)
//   3       1     tag
//   4       1     station
//   5       2     areaType
//   7       4     startAddress (not reduced modulo 65536)
//   11      2     length
//   13      4     aux1
//   17      4     aux2
//   21      m     write data as the host gave it (words low byte first)
//   21+m    1     low 8 bits of the sum of bytes 0..20+m
//
// A read frame is 22 bytes. The length byte is set before the sum is taken,
// so the sum covers it.
namespace {

constexpr int fieldsLength()
{
    int n = 1;
    for (const RecordField &f : kRecordFields)
        n += f.width;
    return n;
}
static_assert(fieldsLength() == kRecordHeaderLength, "the fields fill the header");

// Appends the frame to `bytes`, which is empty (and may keep a buffer).
void appendRecord(QByteArray &bytes, const QueuedRequest &r, const QByteArray &payload)
{
    appendByte(bytes, 0);
    for (const RecordField &f : kRecordFields) {
        const std::uint32_t v = static_cast<std::uint32_t>(r.*f.member);
        for (int shift = 8 * (f.width - 1); shift >= 0; shift -= 8)
            appendByte(bytes, v >> shift);
    }
    bytes.append(payload);
    bytes[0] = static_cast<char>((bytes.size() + 1) & 0xFF);
    const std::uint32_t sum = byteSum(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                      static_cast<std::uint16_t>(bytes.size()));
    appendByte(bytes, sum);
}

QByteArray recordBytes(const QueuedRequest &r, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.reserve(kRecordHeaderLength + payload.size() + 1);
    appendRecord(bytes, r, payload);
    return bytes;
}

// A code outside 0..9 is framed all the same, but no reply layout is known
// for it: no reply is awaited.
void setRecordRead(PendingFrame &f, const QueuedRequest &r)
{
    const std::int64_t n = r.length;
    int replyLength = 0;
    int dataLength = 0;
    int dataOffset = 0;
    if (isBitArea(r.areaType)) {
        replyLength = wrapToInt(n + kReadReplyOverhead);
        dataLength = r.length;
        dataOffset = kReadReplyDataOffset;
    } else if (isWordArea(r.areaType)) {
        replyLength = wrapToInt(2 * n + kReadReplyOverhead);
        dataLength = wrapToInt(2 * n);
        dataOffset = kReadReplyDataOffset;
    }
    setPendingFrame(f, r, replyLength, dataOffset, dataLength);
}

} // namespace

PendingFrame buildRecordReadFrame(const QueuedRequest &r)
{
    PendingFrame f;
    f.bytes = recordBytes(r, QByteArray());
    setRecordRead(f, r);
    return f;
}

void fillRecordReadFrame(PendingFrame &f, const QueuedRequest &r)
{
    f.bytes.resize(0);
    appendRecord(f.bytes, r, QByteArray());
    setRecordRead(f, r);
}

PendingFrame buildRecordWriteFrame(const QueuedRequest &r)
{
    // The peer echoes a write as Modbus RTU does.
    return makePendingFrame(recordBytes(r, r.data), r, kFixedFrameLength, 0, 0);
}

// A read of an area is answered as a Modbus read, so it must fit one; a code
// outside 0..9 awaits no reply, but its length must fit its 16-bit field.
bool fitsOneRecordRead(const QueuedRequest &r)
{
    if (isValidArea(r.areaType))
        return fitsOneRead(r);
    return r.length >= 0 && r.length <= kMaxQuantity;
}

namespace {

bool fitsLengthByte(const QueuedRequest &r)
{
    return kRecordHeaderLength + static_cast<long long>(r.data.size()) + 1 <= kMaxRecordFrameLength;
}

} // namespace

std::optional<PendingFrame> buildRecordFrame(const QueuedRequest &r, bool write)
{
    if (!isWireStation(r.station))
        return std::nullopt;
    if (write)
        return fitsLengthByte(r) ? std::optional<PendingFrame>(buildRecordWriteFrame(r)) : std::nullopt;
    return fitsOneRecordRead(r) ? std::optional<PendingFrame>(buildRecordReadFrame(r)) : std::nullopt;
}

} // namespace qx768
