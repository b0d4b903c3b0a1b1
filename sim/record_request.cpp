#include "record_request.h"

#include "codec/checksums.h"
#include "codec/record_frame.h"

namespace sim {

namespace {

// The record frame, multi-byte fields big-endian:
//
//   offset  width  field
//      0      1    length of the frame, checksum included
//      1      1    sourceKind
//      2      1    operation (0 read, 1 write)
//      3      1    tag
//      4      1    station
//      5      2    areaType
//      7      4    startAddress
//     11      2    length
//     13      4    aux1
//     17      4    aux2
//     21      m    data (writes)
//   21 + m    1    8-bit sum of bytes 0 .. 20 + m
struct Field {
    std::size_t at;
    int width;
};
constexpr Field kSourceKind{1, 1}, kOperation{2, 1}, kTag{3, 1}, kStation{4, 1}, kAreaType{5, 2},
    kStartAddress{7, 4}, kLength{11, 2}, kAux1{13, 4}, kAux2{17, 4};
constexpr std::size_t kDataAt = qx768::kRecordHeaderLength;
static_assert(kRecordMinLength == qx768::kRecordHeaderLength + kRecordSumLength, "a read is header and sum");

std::uint32_t field(const std::uint8_t *b, Field f)
{
    std::uint32_t v = 0;
    for (int i = 0; i < f.width; ++i)
        v = v << 8 | b[f.at + static_cast<std::size_t>(i)];
    return v;
}

} // namespace

std::optional<QueuedRequest> parseRecordFrame(const std::uint8_t *f, std::size_t size, std::string &why)
{
    if (size < kRecordMinLength || f[kRecordLengthAt] != size) {
        why = "record: bad length";
        return std::nullopt;
    }
    const std::size_t sumAt = size - kRecordSumLength;
    if ((qx768::byteSum(f, static_cast<std::uint16_t>(sumAt)) & 0xFF) != f[sumAt]) {
        why = "record: bad sum";
        return std::nullopt;
    }
    QueuedRequest r{};
    r.sourceKind = static_cast<int>(field(f, kSourceKind));
    r.operation = static_cast<int>(field(f, kOperation));
    r.tag = static_cast<int>(field(f, kTag));
    r.station = static_cast<int>(field(f, kStation));
    r.areaType = static_cast<int>(field(f, kAreaType));
    r.startAddress = static_cast<int>(field(f, kStartAddress));
    r.length = static_cast<int>(field(f, kLength));
    r.aux1 = static_cast<int>(field(f, kAux1));
    r.aux2 = static_cast<int>(field(f, kAux2));
    r.data = QByteArray(reinterpret_cast<const char *>(f + kDataAt), static_cast<int>(sumAt - kDataAt));
    return r;
}

} // namespace sim
