/*
 * Sizes a request from its leading bytes alone, leaving the CRC unchecked.
 */
#include "frame_boundary.h"

namespace sim {

std::size_t requestLength(const std::vector<std::uint8_t> &bytes, bool recordFraming)
{
    if (recordFraming)
        return bytes.empty() || bytes[0] < 22 ? 0 : bytes[0];
    if (bytes.size() < 2)
        return 0;
    switch (bytes[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        return 8;
    case 15: case 16:
        // The seventh byte is the byte count: 4 data bytes give 9 + 4 = 13, CRC included.
        return bytes.size() < 7 ? 0 : 9u + bytes[6];
    default:
        return 0;
    }
}

} // namespace sim
