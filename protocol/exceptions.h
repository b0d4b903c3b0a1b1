// Modbus exception replies: their codes' names and their shape.
#ifndef OSTREL_PROTOCOL_EXCEPTIONS_H
#define OSTREL_PROTOCOL_EXCEPTIONS_H

#include <cstddef>
#include <cstdint>

namespace qx768 {

constexpr int kExceptionIllegalFunction = 1;
constexpr int kExceptionIllegalDataAddress = 2;
constexpr int kExceptionIllegalDataValue = 3;
constexpr int kExceptionServerDeviceFailure = 4;

// Station, function with its high bit set, the code, CRC.
constexpr int kExceptionReplyLength = 5;

// "illegal data address" for 2; null for a code with no name.
const char *exceptionName(int code);

// A complete exception reply at the start of `bytes`: at least 5 bytes, the
// function code's high bit set, and a right CRC over the first three.
bool isExceptionReply(const std::uint8_t *bytes, std::size_t size);

} // namespace qx768

#endif
