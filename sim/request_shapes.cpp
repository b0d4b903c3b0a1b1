#include "request_shapes.h"

#include "protocol/functions.h"

namespace sim {

namespace {

constexpr std::size_t kMeiTypeAt = 2;

// The RTU requests the slave serves, by function code: station, function,
// fields, CRC. A byte count, where there is one, adds that many bytes. The
// reply: station, function, a byte count and that many bytes, CRC (5 plus
// the data); or a fixed length.
//
//   function                       request     byte count at   reply
//   1, 2   read bits                    8            -         5 + (n + 7) / 8
//   3, 4   read registers               8            -         5 + 2n
//   5, 6   single writes                8            -         the request
//   15, 16 multiple writes              9 + count    6         8
//   17     report server id             4            -         (its own count)
//   22     mask write register         10            -         the request
//   23     read/write registers        13 + count   10         5 + 2n read
//   43/14  read device identification   7            -         (objects)
// Function 43 carries other MEI types, of other lengths: only type 14 is
// served, and a request of another type ends at the silence.
struct RequestShape {
    int function;
    std::size_t fixedLength;
    std::size_t countAt; // 0: no byte count
};

constexpr RequestShape kRequestShapes[] = {
    {qx768::kFunctionReadCoils, 8, 0},
    {qx768::kFunctionReadDiscreteInputs, 8, 0},
    {qx768::kFunctionReadHoldingRegisters, 8, 0},
    {qx768::kFunctionReadInputRegisters, 8, 0},
    {qx768::kFunctionWriteSingleCoil, 8, 0},
    {qx768::kFunctionWriteSingleRegister, 8, 0},
    {qx768::kFunctionWriteMultipleCoils, 9, 6},
    {qx768::kFunctionWriteMultipleRegisters, 9, 6},
    {qx768::kFunctionReportServerId, 4, 0},
    {qx768::kFunctionMaskWriteRegister, 10, 0},
    {qx768::kFunctionReadWriteRegisters, 13, 10},
    {qx768::kFunctionEncapsulatedInterface, 7, 0},
};

constexpr std::size_t kFunctionAt = 1;
constexpr std::size_t kQuantityAt = 4;
constexpr std::size_t kReadQuantityAt = 4; // function 23: the quantity read
constexpr std::size_t kCountedReplyOverhead = 5;
constexpr std::size_t kWriteEchoLength = 8;

const RequestShape *shapeOf(int function)
{
    for (const RequestShape &s : kRequestShapes)
        if (s.function == function)
            return &s;
    return nullptr;
}

std::size_t be16(const std::uint8_t *b) { return static_cast<std::size_t>(b[0]) << 8 | b[1]; }

} // namespace

std::size_t rtuRequestLength(const std::uint8_t *bytes, std::size_t count)
{
    if (count <= kFunctionAt)
        return 0;
    const RequestShape *shape = shapeOf(bytes[kFunctionAt]);
    if (shape == nullptr)
        return 0;
    if (shape->function == qx768::kFunctionEncapsulatedInterface)
        return count > kMeiTypeAt && bytes[kMeiTypeAt] == qx768::kMeiDeviceIdentification ? shape->fixedLength : 0;
    if (shape->countAt == 0)
        return shape->fixedLength;
    return count <= shape->countAt ? 0 : shape->fixedLength + bytes[shape->countAt];
}

bool servedFunction(int function) { return shapeOf(function) != nullptr; }

bool requestHasByteCount(int function)
{
    const RequestShape *shape = shapeOf(function);
    return shape != nullptr && shape->countAt != 0;
}

std::size_t rtuReplyLength(const std::uint8_t *request, std::size_t count)
{
    if (count < 8 || rtuRequestLength(request, count) != count)
        return 0;
    const std::size_t n = be16(request + kQuantityAt);
    switch (request[kFunctionAt]) {
    case qx768::kFunctionReadCoils:
    case qx768::kFunctionReadDiscreteInputs: return kCountedReplyOverhead + (n + 7) / 8;
    case qx768::kFunctionReadHoldingRegisters:
    case qx768::kFunctionReadInputRegisters: return kCountedReplyOverhead + 2 * n;
    case qx768::kFunctionWriteSingleCoil:
    case qx768::kFunctionWriteSingleRegister:
    case qx768::kFunctionMaskWriteRegister: return count;
    case qx768::kFunctionWriteMultipleCoils:
    case qx768::kFunctionWriteMultipleRegisters: return kWriteEchoLength;
    case qx768::kFunctionReadWriteRegisters: return kCountedReplyOverhead + 2 * be16(request + kReadQuantityAt);
    default: return 0;
    }
}

} // namespace sim
