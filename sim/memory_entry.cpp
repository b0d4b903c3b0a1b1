#include "memory_entry.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace sim {

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

NumberRange formatRange(ValueKind k)
{
    switch (k) {
    case ValueKind::Bit: return {0, 1};
    case ValueKind::U16:
    case ValueKind::Hex: return {0, 65535};
    case ValueKind::I16: return {-32768, 32767};
    case ValueKind::I32: return {-2147483648.0, 2147483647.0};
    case ValueKind::U32: return {0, 4294967295.0};
    case ValueKind::I64: return {-9223372036854775808.0, 9223372036854774784.0};
    case ValueKind::U64: return {0, 18446744073709549568.0};
    case ValueKind::F32: return {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    case ValueKind::F64: return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    }
    return {0, 0};
}

int WordFormat::words() const
{
    switch (kind) {
    case ValueKind::I32:
    case ValueKind::U32:
    case ValueKind::F32: return 2;
    case ValueKind::I64:
    case ValueKind::U64:
    case ValueKind::F64: return 4;
    default: return 1;
    }
}

bool WordFormat::isSigned() const
{
    return kind == ValueKind::I16 || kind == ValueKind::I32 || kind == ValueKind::I64 || isFloat();
}

std::vector<std::uint16_t> formatWords(const WordFormat &f, std::uint64_t raw)
{
    if (f.kind == ValueKind::Bit)
        return {static_cast<std::uint16_t>(raw & 1)};
    const int n = f.words();
    std::vector<std::uint16_t> words(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) // most significant word first
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(raw >> (16 * (n - 1 - i)));
    if (f.lowWordFirst)
        for (int i = 0; i < n / 2; ++i)
            std::swap(words[static_cast<std::size_t>(i)], words[static_cast<std::size_t>(n - 1 - i)]);
    if (f.bytesSwapped)
        for (std::uint16_t &w : words)
            w = static_cast<std::uint16_t>(w << 8 | w >> 8);
    return words;
}

std::uint64_t rawOfNumber(const WordFormat &f, double value)
{
    if (f.kind == ValueKind::F32) {
        const float v = static_cast<float>(value);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
    if (f.kind == ValueKind::F64) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    const NumberRange r = formatRange(f.kind);
    const double v = std::fmin(std::fmax(std::nearbyint(value), r.low), r.high);
    if (f.isSigned())
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    return static_cast<std::uint64_t>(v);
}

std::vector<std::uint16_t> entryWords(const MemoryEntry &e, double ms)
{
    const double phase = e.periodMs > 0 ? std::fmod(ms, e.periodMs) / e.periodMs : 0;
    switch (e.shape) {
    case Shape::Constant: return e.words;
    case Shape::Counter: {
        const double periods = std::floor(ms / e.periodMs);
        if (e.format.isFloat())
            return formatWords(e.format, rawOfNumber(e.format, e.low + e.high * periods));
        // Unsigned arithmetic wraps as the format's width does.
        const std::uint64_t n = static_cast<std::uint64_t>(periods);
        return formatWords(e.format, static_cast<std::uint64_t>(e.start) + static_cast<std::uint64_t>(e.step) * n);
    }
    case Shape::Ramp: return formatWords(e.format, rawOfNumber(e.format, e.low + (e.high - e.low) * phase));
    case Shape::Sine:
        return formatWords(e.format, rawOfNumber(e.format, e.low + e.high * std::sin(kTwoPi * phase)));
    }
    return {};
}

} // namespace sim
