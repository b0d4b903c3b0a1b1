// Where a request ends in the bytes read from the line.
#ifndef QX768_SIM_FRAME_BOUNDARY_H
#define QX768_SIM_FRAME_BOUNDARY_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr std::size_t kMaxFrame = 256;

// The length of the request at the start of `bytes` once enough of it is
// there to tell, else 0. RTU requests are told by their function code (1 to
// 6 are 8 bytes, 15 and 16 carry their byte count); a record frame carries
// its length in its first byte. Anything else ends at the next silence.
std::size_t requestLength(const std::vector<std::uint8_t> &bytes, bool recordFraming);

} // namespace sim

#endif
