#include "codec/checksums.h"
#include "codec/record_frame.h"

namespace qx768 {

std::optional<QueuedRequest> readRecordFrame(const std::uint8_t *frame, std::size_t size, RecordFault &fault)
{
    fault = RecordFault::None;
    if (size < static_cast<std::size_t>(kRecordReadFrameLength) || frame[kRecordLengthAt] != size) {
        fault = RecordFault::Length;
        return std::nullopt;
    }
    const std::size_t sumAt = size - kRecordSumLength;
    if ((byteSum(frame, static_cast<std::uint16_t>(sumAt)) & 0xFF) != frame[sumAt]) {
        fault = RecordFault::Sum;
        return std::nullopt;
    }
    QueuedRequest r{};
    std::size_t at = kRecordLengthAt + 1;
    for (const RecordField &f : kRecordFields) {
        std::uint32_t v = 0;
        for (int i = 0; i < f.width; ++i)
            v = v << 8 | frame[at++];
        r.*f.member = static_cast<int>(v);
    }
    r.data = QByteArray(reinterpret_cast<const char *>(frame + at), static_cast<int>(sumAt - at));
    return r;
}

} // namespace qx768
