#include "codec/reply_check.h"

#include "codec/checksums.h"
#include "codec/modbus_codes.h"

namespace qx768 {

int checkReply(const PendingFrame &frame, const QByteArray &reply, int received)
{
    if (frame.request.station == kBroadcastStation && received == 0)
        return ReplyGoodWrite;
    if (received < 2 || reply.size() < received)
        return ReplyBad;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(reply.constData());
    const std::uint16_t c = crc16(bytes, static_cast<std::uint16_t>(received - 2));
    if (bytes[received - 1] != (c >> 8) || bytes[received - 2] != (c & 0xFF))
        return ReplyBad;
    if (frame.request.operation == kOperationRead)
        return ReplyGoodRead;
    if (frame.request.operation == kOperationWrite)
        return ReplyGoodWrite;
    return ReplyBad;
}

} // namespace qx768
