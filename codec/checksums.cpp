#include "codec/checksums.h"

namespace qx768 {

// At most 65535 bytes of 255 are added, so 32 bits suffice.
std::uint32_t byteSum(const std::uint8_t *bytes, std::uint16_t count)
{
    std::uint32_t sum = 0;
    for (std::uint16_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

} // namespace qx768
