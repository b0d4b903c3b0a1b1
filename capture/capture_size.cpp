/*
 * Reads the leading digits, takes the rest of the text as a unit that must match the table
 * exactly, and multiplies the two within the bounds.
 */
#include "capture_size.h"

namespace capture {

namespace {

struct Unit {
    const char *suffix;
    std::uint64_t factor;
};
const Unit kUnits[] = {{"", 1},          {"B", 1},          {"k", 1000},       {"K", 1000},
                       {"kB", 1000},     {"KB", 1000},      {"M", 1000000},    {"MB", 1000000},
                       {"G", 1000000000}, {"GB", 1000000000}};

} // namespace

std::optional<std::uint64_t> parseCaptureSize(const std::string &text)
{
    std::size_t digits = 0;
    std::uint64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Tested before each further digit, so the value never passes 10^13 + 9 and cannot wrap.
        if (value > kMaxCaptureSize)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    const std::string suffix = text.substr(digits);
    for (const Unit &u : kUnits) {
        if (suffix != u.suffix)
            continue;
        // Dividing the limit keeps the product from overflowing: with "G", 1000 passes and 1001
        // does not.
        if (value > kMaxCaptureSize / u.factor)
            return std::nullopt;
        const std::uint64_t size = value * u.factor;
        if (size < kMinCaptureSize)
            return std::nullopt;
        return size;
    }
    return std::nullopt;
}

} // namespace capture
