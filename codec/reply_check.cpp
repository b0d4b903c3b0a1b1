#include "codec/reply_check.h"

#include "codec/checksums.h"
#include "codec/modbus_codes.h"

namespace qx768 {

namespace {

// A Modbus RTU request: station, function, then four bytes that a write's
// reply echoes (address, and value or quantity).
constexpr int kStationByte = 0;
constexpr int kFunctionByte = 1;
constexpr int kByteCountByte = 2;
constexpr int kEchoedBytes = 6;        // station, function, address, value or quantity
constexpr int kReadReplyHeader = kReadReplyDataOffset; // station, function, byte count

// What a Modbus slave answers a function with: a read's data (station,
// function, byte count, data) or a write's echo (station, function, address,
// value or quantity). Other functions have no shape known here.
enum class ReplyShape { Unknown, ReadData, WriteEcho };

ReplyShape replyShape(int function)
{
    switch (function) {
    case kFunctionReadCoils:
    case kFunctionReadDiscreteInputs:
    case kFunctionReadHoldingRegisters:
    case kFunctionReadInputRegisters:
        return ReplyShape::ReadData;
    case kFunctionWriteSingleCoil:
    case kFunctionWriteSingleRegister:
    case kFunctionWriteMultipleCoils:
    case kFunctionWriteMultipleRegisters:
        return ReplyShape::WriteEcho;
    default:
        return ReplyShape::Unknown;
    }
}

// The verdict on a reply that is good: what the request's operation makes of it.
int goodVerdict(const PendingFrame &frame)
{
    return frame.request.operation == kOperationRead ? ReplyGoodRead : ReplyGoodWrite;
}

// The Modbus header of a reply whose CRC is right, against the frame that
// was sent: its function code says what the reply must look like, whatever
// the request's operation. `payload` counts the reply's bytes without the CRC.
int checkModbusHeader(const PendingFrame &frame, const std::uint8_t *reply, int payload)
{
    const auto *sent = reinterpret_cast<const std::uint8_t *>(frame.bytes.constData());
    if (frame.bytes.size() < kEchoedBytes)
        return ReplyBad;
    const ReplyShape shape = replyShape(sent[kFunctionByte]);
    if (shape == ReplyShape::Unknown)
        return goodVerdict(frame);
    if (payload < kReadReplyHeader)
        return ReplyBad;
    if (reply[kStationByte] != sent[kStationByte])
        return ReplyWrongStation;
    if (reply[kFunctionByte] == (sent[kFunctionByte] | kExceptionBit))
        return ReplyException;
    if (reply[kFunctionByte] != sent[kFunctionByte])
        return ReplyWrongFunction;
    if (shape == ReplyShape::ReadData) {
        if (frame.dataLength < 0 || reply[kByteCountByte] != frame.dataLength ||
            payload != kReadReplyHeader + frame.dataLength)
            return ReplyWrongByteCount;
        return goodVerdict(frame);
    }
    if (payload != kEchoedBytes)
        return ReplyWrongEcho;
    for (int i = kFunctionByte + 1; i < kEchoedBytes; ++i)
        if (reply[i] != sent[i])
            return ReplyWrongEcho;
    return goodVerdict(frame);
}

} // namespace

int checkReply(const PendingFrame &frame, const QByteArray &reply, int received, ReplyRules rules)
{
    if (frame.request.station == kBroadcastStation && received == 0)
        return ReplyGoodWrite;
    if (received < 2 || reply.size() < received)
        return ReplyBad;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(reply.constData());
    const std::uint16_t c = crc16(bytes, static_cast<std::uint16_t>(received - 2));
    if (bytes[received - 1] != (c >> 8) || bytes[received - 2] != (c & 0xFF))
        return ReplyBad;
    if (frame.request.operation != kOperationRead && frame.request.operation != kOperationWrite)
        return ReplyBad;
    if (rules == ReplyRules::ModbusRtu)
        return checkModbusHeader(frame, bytes, received - 2);
    return goodVerdict(frame);
}

} // namespace qx768
