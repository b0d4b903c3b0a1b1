#include "request_framer.h"

#include "record_request.h"

#include <modbus/modbus.h>

namespace sim {

namespace {

// The RTU requests the slave serves, by function code: station, function,
// fields, CRC. A byte count, where there is one, adds that many bytes.
//
//   function                       fixed bytes   byte count at
//   1..6   reads, single writes          8            -
//   15, 16 multiple writes               9            6
//   17     report server id              4            -
//   22     mask write register          10            -
//   23     read/write registers         13           10
struct RequestShape {
    int function;
    std::size_t fixedLength;
    std::size_t countAt; // 0: no byte count
};

constexpr RequestShape kRequestShapes[] = {
    {MODBUS_FC_READ_COILS, 8, 0},
    {MODBUS_FC_READ_DISCRETE_INPUTS, 8, 0},
    {MODBUS_FC_READ_HOLDING_REGISTERS, 8, 0},
    {MODBUS_FC_READ_INPUT_REGISTERS, 8, 0},
    {MODBUS_FC_WRITE_SINGLE_COIL, 8, 0},
    {MODBUS_FC_WRITE_SINGLE_REGISTER, 8, 0},
    {MODBUS_FC_WRITE_MULTIPLE_COILS, 9, 6},
    {MODBUS_FC_WRITE_MULTIPLE_REGISTERS, 9, 6},
    {MODBUS_FC_REPORT_SLAVE_ID, 4, 0},
    {MODBUS_FC_MASK_WRITE_REGISTER, 10, 0},
    {MODBUS_FC_WRITE_AND_READ_REGISTERS, 13, 10},
};

constexpr std::size_t kFunctionAt = 1;

const RequestShape *shapeOf(int function)
{
    for (const RequestShape &s : kRequestShapes)
        if (s.function == function)
            return &s;
    return nullptr;
}

} // namespace

std::size_t rtuRequestLength(const std::uint8_t *bytes, std::size_t count)
{
    if (count <= kFunctionAt)
        return 0;
    const RequestShape *shape = shapeOf(bytes[kFunctionAt]);
    if (shape == nullptr)
        return 0;
    if (shape->countAt == 0)
        return shape->fixedLength;
    return count <= shape->countAt ? 0 : shape->fixedLength + bytes[shape->countAt];
}

FrameEnd requestEnd(const std::uint8_t *bytes, std::size_t count, Framing framing)
{
    if (count == 0)
        return {FrameEnd::NotYet, 0};
    if (framing == Framing::Record)
        return bytes[kRecordLengthAt] < kRecordMinLength ? FrameEnd{FrameEnd::AtSilence, 0}
                                                         : FrameEnd{FrameEnd::Length, bytes[kRecordLengthAt]};
    if (count <= kFunctionAt)
        return {FrameEnd::NotYet, 0};
    if (shapeOf(bytes[kFunctionAt]) == nullptr)
        return {FrameEnd::AtSilence, 0};
    const std::size_t length = rtuRequestLength(bytes, count);
    return length == 0 ? FrameEnd{FrameEnd::NotYet, 0} : FrameEnd{FrameEnd::Length, length};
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
