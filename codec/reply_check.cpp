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

// The Modbus header of a reply whose CRC is right, against the request that
// was sent. `payload` counts the reply's bytes without the CRC.
int checkModbusHeader(const PendingFrame &frame, const std::uint8_t *reply, int payload)
{
    const auto *sent = reinterpret_cast<const std::uint8_t *>(frame.bytes.constData());
    if (frame.bytes.size() < kEchoedBytes || payload < kReadReplyHeader)
        return ReplyBad;
    if (reply[kStationByte] != sent[kStationByte])
        return ReplyWrongStation;
    if (reply[kFunctionByte] == (sent[kFunctionByte] | kExceptionBit))
        return ReplyException;
    if (reply[kFunctionByte] != sent[kFunctionByte])
        return ReplyWrongFunction;
    if (frame.request.operation == kOperationRead) {
        if (frame.dataLength < 0 || reply[kByteCountByte] != frame.dataLength ||
            payload != kReadReplyHeader + frame.dataLength)
            return ReplyWrongByteCount;
        return ReplyGoodRead;
    }
    if (payload != kEchoedBytes)
        return ReplyWrongEcho;
    for (int i = kFunctionByte + 1; i < kEchoedBytes; ++i)
        if (reply[i] != sent[i])
            return ReplyWrongEcho;
    return ReplyGoodWrite;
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
    return frame.request.operation == kOperationRead ? ReplyGoodRead : ReplyGoodWrite;
}

} // namespace qx768
