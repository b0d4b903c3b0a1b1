#include "image/register_image.h"

namespace qx768 {

namespace {

bool inArea(int elements, std::int64_t address)
{
    return address >= 0 && address < elements;
}

bool replyHas(const QByteArray &reply, long long position)
{
    return position >= 0 && position < reply.size();
}

std::uint8_t replyByte(const QByteArray &reply, long long position)
{
    return static_cast<std::uint8_t>(reply.at(static_cast<int>(position)));
}

} // namespace

BitArea bitArea(RegisterImage &image, int areaType)
{
    std::uint8_t *const bytes[5] = {image.bitArea0, image.bitArea1, image.bitArea2, image.bitArea3,
                                    image.bitArea4};
    if (!isBitArea(areaType))
        return {nullptr, 0};
    return {bytes[areaType], areaElementCount(areaType)};
}

WordArea wordArea(RegisterImage &image, int areaType)
{
    std::int16_t *const words[5] = {image.wordArea5, image.wordArea6, image.wordArea7, image.wordArea8,
                                    image.wordArea9};
    if (!isWordArea(areaType))
        return {nullptr, 0};
    return {words[areaType - AreaInputRegisters0], areaElementCount(areaType)};
}

void bitsToImage(int start, BitArea area, const QByteArray &source, int count)
{
    const int n = count < source.size() ? count : source.size();
    for (int i = 0; i < n; ++i) {
        const std::int64_t b = static_cast<std::int64_t>(start) + i;
        if (!inArea(area.bits, b))
            continue;
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (b % 8));
        if (source.at(i) == 1)
            area.bytes[b / 8] |= mask;
        else
            area.bytes[b / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

void wordsToImage(int start, WordArea area, const QByteArray &source, int count)
{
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
    if (destination.size() / 2 < count)
        destination.resize(2 * count);
    char *out = destination.data();
    for (int k = 0; k < count; ++k) {
        const std::int64_t w = static_cast<std::int64_t>(start) + k;
        const auto value = inArea(area.count, w) ? static_cast<std::uint16_t>(area.words[w]) : std::uint16_t{0};
        out[2 * k] = static_cast<char>(value & 0xFF);
        out[2 * k + 1] = static_cast<char>(value >> 8);
    }
}

void replyBitsToImage(BitArea area, int start, const QByteArray &reply, int offset, int length)
{
    const long long firstByte = start / 8;
    for (int j = 0; j < length; ++j) {
        const long long p = static_cast<long long>(offset) + j;
        const long long target = firstByte + j;
        if (!replyHas(reply, p) || start < 0 || target >= area.bits / 8)
            continue;
        area.bytes[target] = replyByte(reply, p);
    }
}

void replyWordsToImage(WordArea area, int start, const QByteArray &reply, int offset, int length)
{
    for (int k = 0; k < length / 2; ++k) {
        const long long hi = static_cast<long long>(offset) + 2LL * k;
        const long long w = static_cast<long long>(start) + k;
        if (!replyHas(reply, hi + 1) || hi < 0 || w < 0 || w >= area.count)
            continue;
        const auto value = static_cast<std::uint16_t>(replyByte(reply, hi) << 8 | replyByte(reply, hi + 1));
        area.words[w] = static_cast<std::int16_t>(value);
    }
}

} // namespace qx768
