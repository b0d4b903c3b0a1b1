/*
 * Copies bits and words between the image's packed arrays and byte arrays, in the host's layout (a
 * byte per bit, words low byte first) or that of a read reply (packed bits, words high byte
 * first). bitArea and wordArea turn an area code into a pointer with an element count, and the
 * copying functions check against that count, so an empty view stores nothing and reads as 0. Host
 * copies check element by element; reply copies work out a valid range first.
 */
#include "image/register_image.h"

#include <QtGlobal>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx768 {

namespace {

bool inArea(int elements, std::int64_t address)
{
    return address >= 0 && address < elements;
}

} // namespace

namespace {

// Where each area's array lies in the image, by code.
constexpr std::size_t kBitAreaAt[] = {offsetof(RegisterImage, bitArea0), offsetof(RegisterImage, bitArea1),
                                      offsetof(RegisterImage, bitArea2), offsetof(RegisterImage, bitArea3),
                                      offsetof(RegisterImage, bitArea4)};
// Indexed from AreaInputRegisters0, so the order must follow the area codes.
constexpr std::size_t kWordAreaAt[] = {offsetof(RegisterImage, wordArea5), offsetof(RegisterImage, wordArea6),
                                       offsetof(RegisterImage, wordArea7), offsetof(RegisterImage, wordArea8),
                                       offsetof(RegisterImage, wordArea9)};

} // namespace

BitArea bitArea(RegisterImage &image, int areaType)
{
    if (!isBitArea(areaType))
        return {nullptr, 0};
    auto *base = reinterpret_cast<std::uint8_t *>(&image);
    return {base + kBitAreaAt[areaType], areaElementCount(areaType)};
}

WordArea wordArea(RegisterImage &image, int areaType)
{
    if (!isWordArea(areaType))
        return {nullptr, 0};
    auto *base = reinterpret_cast<std::uint8_t *>(&image);
    return {reinterpret_cast<std::int16_t *>(base + kWordAreaAt[areaType - AreaInputRegisters0]),
            areaElementCount(areaType)};
}

void bitsToImage(int start, BitArea area, const QByteArray &source, int count)
{
    const int n = count < source.size() ? count : source.size();
    for (int i = 0; i < n; ++i) {
        // 64 bits wide, so a start near the int maximum cannot overflow.
        const std::int64_t b = static_cast<std::int64_t>(start) + i;
        if (!inArea(area.bits, b))
            continue;
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (b % 8));
        // Exactly 1 sets the bit; any other byte clears it. Address 13 is bit 5 of byte 1.
        if (source.at(i) == 1)
            area.bytes[b / 8] |= mask;
        else
            area.bytes[b / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

void wordsToImage(int start, WordArea area, const QByteArray &source, int count)
{
    // Stops at a pair whose second byte is missing.
    for (int k = 0; k < count && 2 * static_cast<std::int64_t>(k) + 1 < source.size(); ++k) {
        const std::int64_t w = static_cast<std::int64_t>(start) + k;
        if (!inArea(area.count, w))
            continue;
        const auto lo = static_cast<std::uint8_t>(source.at(2 * k));
        const auto hi = static_cast<std::uint8_t>(source.at(2 * k + 1));
        area.words[w] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
}

void imageToBits(QByteArray &destination, BitArea area, int start, int count)
{
    if (count <= 0)
        return;
    // Grows only: a longer array keeps its size and the bytes past count.
    if (destination.size() < count)
        destination.resize(count);
    char *out = destination.data();
    for (int i = 0; i < count; ++i) {
        const std::int64_t b = static_cast<std::int64_t>(start) + i;
        out[i] = static_cast<char>(inArea(area.bits, b) ? ((area.bytes[b / 8] >> (b % 8)) & 1u) : 0);
    }
}

void imageToWords(QByteArray &destination, WordArea area, int start, int count)
{
    if (count <= 0)
        return;
    // Halving the size rather than doubling count keeps the comparison from overflowing.
    if (destination.size() / 2 < count)
        destination.resize(2 * count);
    char *out = destination.data();
    for (int k = 0; k < count; ++k) {
        const std::int64_t w = static_cast<std::int64_t>(start) + k;
        // Split as an unsigned value, so -2 (0xFFFE) goes out as 0xFE, 0xFF.
        const auto value = inArea(area.count, w) ? static_cast<std::uint16_t>(area.words[w]) : std::uint16_t{0};
        out[2 * k] = static_cast<char>(value & 0xFF);
        out[2 * k + 1] = static_cast<char>(value >> 8);
    }
}

namespace {

// The elements k in [0, n) of a reply block that land in the area (0 <=
// start + k < elements) and whose `width` reply bytes from offset + width k
// all arrived. Computed once, so the copy itself is a straight loop.
struct StoredRange {
    long long first, end;
};

inline StoredRange storedRange(long long start, long long elements, long long offset, long long available,
                               long long width, long long n)
{
    // From start -3 the first element inside the area is k = 3.
    long long first = start < 0 ? -start : 0;
    // Rounded up to a whole element: with offset -3 and width 2, word 1 would begin at byte -1, so
    // first becomes 2.
    if (offset < 0)
        first = qMax(first, (-offset + width - 1) / width);
    long long end = qMin(n, elements - start);
    // Rounded down: 10 reply bytes from offset 3 hold three whole words, and the odd last byte is
    // dropped.
    end = qMin(end, available >= offset ? (available - offset) / width : 0);
    return {first, qMax(first, end)};
}

} // namespace

void replyBitsToImage(BitArea area, int start, const QByteArray &reply, int offset, int length)
{
    if (start < 0)
        return;
    if (start % 8 == 0) {
        // Reply and image both keep the lowest address in bit 0, so whole bytes can be copied.
        // Start 16 puts the first reply byte into image byte 2.
        const long long firstByte = start / 8;
        const StoredRange r = storedRange(firstByte, area.bits / 8, offset, reply.size(), 1, length);
        if (r.end > r.first)
            std::memcpy(area.bytes + firstByte + r.first, reply.constData() + offset + r.first,
                        static_cast<std::size_t>(r.end - r.first));
        return;
    }
    // A block from elsewhere (a once-read queued as given): each reply byte
    // straddles two image bytes, so the bits are put one by one.
    const StoredRange r = storedRange(0, length, offset, reply.size(), 1, length);
    // The range covers only what arrived; the area's end is checked per bit.
    for (long long j = r.first; j < r.end; ++j) {
        const auto byte = static_cast<std::uint8_t>(reply.at(static_cast<int>(offset + j)));
        for (int k = 0; k < 8; ++k) {
            // With start 5, bit 2 of reply byte 1 goes to address 15, which is bit 7 of image byte
            // 1.
            const long long b = start + 8 * j + k;
            if (!inArea(area.bits, b))
                continue;
            const auto mask = static_cast<std::uint8_t>(1u << (b % 8));
            if ((byte >> k) & 1u)
                area.bytes[b / 8] |= mask;
            else
                area.bytes[b / 8] &= static_cast<std::uint8_t>(~mask);
        }
    }
}

// Each word arrives high byte first.
void replyWordsToImage(WordArea area, int start, const QByteArray &reply, int offset, int length)
{
    const StoredRange r = storedRange(start, area.count, offset, reply.size(), 2, length / 2);
    const auto *in = reinterpret_cast<const std::uint8_t *>(reply.constData()) + offset;
    std::int16_t *out = area.words + start;
    long long k = r.first;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#if defined(__SSE2__)
    // Eight words at a time: swap the two bytes of each 16-bit lane.
    for (; k + 8 <= r.end; k += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)));
    }
#endif
    // Four words at a time, the same.
    for (; k + 4 <= r.end; k += 4) {
        // Copied with memcpy because neither side need be aligned for a 64-bit access. Reply bytes
        // 0x12, 0x34 load as 0x3412 and are swapped to 0x1234.
        std::uint64_t x;
        std::memcpy(&x, in + 2 * k, sizeof x);
        x = (x & 0x00FF00FF00FF00FFull) << 8 | (x >> 8 & 0x00FF00FF00FF00FFull);
        std::memcpy(out + k, &x, sizeof x);
    }
#endif
    // Finishes what the wider loops left: with SSE2, 13 words go as 8, 4 and 1. On a big-endian
    // machine this loop copies them all.
    for (; k < r.end; ++k)
        out[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(in[2 * k] << 8 | in[2 * k + 1]));
}

} // namespace qx768
