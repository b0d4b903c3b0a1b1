#include "line.h"

#include <algorithm>

namespace sim {

namespace {

// Start, 8 data bits, parity or a second stop bit, stop: 11 bits on the wire.
constexpr int kBitsPerCharacter = 11;
constexpr int kGapTenthsOfCharacters = 35;

} // namespace

int serialGapMs(int baud)
{
    const int charUs = kBitsPerCharacter * 1000000 / baud;
    return std::max(kMinGapMs, (kGapTenthsOfCharacters * charUs / 10 + 999) / 1000);
}

} // namespace sim
