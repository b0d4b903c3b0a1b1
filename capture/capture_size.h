// The size given to --capture-max: a whole number of bytes with an optional
// decimal unit, as dumpcap and disk makers count: 500000, 500kB, 10MB, 1GB
// (k, K, kB and KB are 1000 bytes; M and MB 1000000; G and GB 1000000000).
#ifndef QX768_CAPTURE_SIZE_H
#define QX768_CAPTURE_SIZE_H

#include <cstdint>
#include <optional>
#include <string>

namespace capture {

// The smallest size a file may be given: its headers and a few frames.
constexpr std::uint64_t kMinCaptureSize = 1000;
// Beyond this the size is surely a typing slip.
constexpr std::uint64_t kMaxCaptureSize = 1000000000000ULL;

// Nothing when the text is not such a size or lies outside the bounds.
std::optional<std::uint64_t> parseCaptureSize(const std::string &text);

} // namespace capture

#endif
