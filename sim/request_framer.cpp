#include "request_framer.h"

#include "record_request.h"

#include "request_shapes.h"

#include "protocol/crc16.h"

namespace sim {

namespace {

constexpr std::size_t kFunctionAt = 1;
constexpr std::size_t kCrcLength = 2;

} // namespace

FrameEnd requestEnd(const std::uint8_t *bytes, std::size_t count, Framing framing)
{
    if (count == 0)
        return {FrameEnd::NotYet, 0};
    if (framing == Framing::Record)
        return bytes[kRecordLengthAt] < kRecordMinLength ? FrameEnd{FrameEnd::AtSilence, 0}
                                                         : FrameEnd{FrameEnd::Length, bytes[kRecordLengthAt]};
    if (count <= kFunctionAt)
        return {FrameEnd::NotYet, 0};
    if (!servedFunction(bytes[kFunctionAt]))
        return {FrameEnd::AtSilence, 0};
    const std::size_t length = rtuRequestLength(bytes, count);
    if (length == 0 || count < length)
        return {FrameEnd::NotYet, 0};
    // A byte count that disagrees with the data that follow it (libmodbus's
    // client sends quantity 0, byte count 0 and the data) puts no CRC where
    // it says: the frame is what the silence ends, to be judged whole.
    if (requestHasByteCount(bytes[kFunctionAt]) &&
        !qx768::crcFollows(bytes, static_cast<std::uint16_t>(length - kCrcLength)))
        return {FrameEnd::AtSilence, 0};
    return {FrameEnd::Length, length};
}

std::vector<Frame> RequestFramer::push(const std::uint8_t *bytes, std::size_t count)
{
    pending.insert(pending.end(), bytes, bytes + count);
    std::vector<Frame> frames;
    std::size_t at = 0;
    for (;;) {
        const FrameEnd end = requestEnd(pending.data() + at, pending.size() - at, framing);
        if (end.kind != FrameEnd::Length || pending.size() - at < end.length)
            break;
        frames.emplace_back(pending.begin() + static_cast<std::ptrdiff_t>(at),
                            pending.begin() + static_cast<std::ptrdiff_t>(at + end.length));
        at += end.length;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    if (pending.size() > kMaxFrame)
        frames.push_back(silence());
    return frames;
}

Frame RequestFramer::silence()
{
    Frame frame;
    frame.swap(pending);
    return frame;
}

} // namespace sim
