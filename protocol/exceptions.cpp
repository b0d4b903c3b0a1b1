/*
 * Names Modbus exception codes from a small table, and tells a complete exception reply by its
 * length, function byte and CRC.
 */
#include "protocol/exceptions.h"

#include "protocol/crc16.h"
#include "protocol/functions.h"

namespace qx768 {

namespace {

struct ExceptionName {
    int code;
    const char *name;
};
constexpr ExceptionName kExceptionNames[] = {
    {kExceptionIllegalFunction, "illegal function"},
    {kExceptionIllegalDataAddress, "illegal data address"},
    {kExceptionIllegalDataValue, "illegal data value"},
    {kExceptionServerDeviceFailure, "server device failure"},
    {5, "acknowledge"},
    {6, "server device busy"},
    {8, "memory parity error"},
    {10, "gateway path unavailable"},
    {11, "gateway target device failed to respond"},
};

} // namespace

const char *exceptionName(int code)
{
    for (const ExceptionName &e : kExceptionNames)
        if (e.code == code)
            return e.name;
    return nullptr;
}

bool isExceptionReply(const std::uint8_t *bytes, std::size_t size)
{
    // The length test must come first, as the other two read up to the fifth byte: the CRC over
    // bytes 0 to 2 is compared with bytes 3 and 4. Bytes after those are ignored.
    return size >= static_cast<std::size_t>(kExceptionReplyLength) && (bytes[1] & kExceptionBit) != 0 &&
           crcFollows(bytes, kExceptionReplyLength - 2);
}

} // namespace qx768
