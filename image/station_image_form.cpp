// The several-stations form: each station's own copy of the areas (see
// ImageBlockList). The converters are those of the fixed arrays; only the
// choice of the arrays differs.
#include "image/image_form.h"

namespace qx768 {

namespace {

// True when a run of n elements from start reaches an element of the area.
bool reachesArea(int areaType, long long start, long long n)
{
    return n > 0 && start < areaElementCount(areaType) && start + n > 0;
}

void read(const ImageStore &image, int station, int areaType, int address, int count, QByteArray &values)
{
    if (isBitArea(areaType))
        imageToBits(values, image.stations.bits(station, areaType), address, count);
    else if (isWordArea(areaType))
        imageToWords(values, image.stations.words(station, areaType), address, count);
}

void write(const ImageStore &image, int station, int areaType, int start, const QByteArray &data, int length)
{
    if (isBitArea(areaType)) {
        if (reachesArea(areaType, start, qMin(length, data.size())))
            bitsToImage(start, image.stations.bitsForWrite(station, areaType), data, length);
    } else if (isWordArea(areaType)) {
        if (reachesArea(areaType, start, qMin(length, data.size() / 2)))
            wordsToImage(start, image.stations.wordsForWrite(station, areaType), data, length);
    }
}

std::uint8_t replyByteOrZero(const QByteArray &reply, long long position)
{
    return position >= 0 && position < reply.size() ? static_cast<std::uint8_t>(reply.at(static_cast<int>(position)))
                                                    : 0;
}

// Each reply byte holds the eight bits from a multiple of 8, and each word
// arrives high byte first; a reply byte that is missing stores 0. A block
// that does not start on a multiple of 8 stores nothing a read could see,
// so nothing is stored for it.
void storeReply(const ImageStore &image, const PendingFrame &f, const QByteArray &reply)
{
    const QueuedRequest &r = f.request;
    const long long start = r.startAddress;
    if (isBitArea(r.areaType)) {
        if (start % 8 != 0 || !reachesArea(r.areaType, start, 8LL * f.dataLength))
            return;
        const BitArea area = image.stations.bitsForWrite(r.station, r.areaType);
        for (long long j = 0; j < f.dataLength; ++j) {
            const long long byte = start / 8 + j;
            if (byte >= 0 && byte < area.bits / 8)
                area.bytes[byte] = replyByteOrZero(reply, static_cast<long long>(f.dataOffset) + j);
        }
    } else if (isWordArea(r.areaType)) {
        if (!reachesArea(r.areaType, start, f.dataLength / 2))
            return;
        const WordArea area = image.stations.wordsForWrite(r.station, r.areaType);
        for (long long k = 0; k < f.dataLength / 2; ++k) {
            const long long w = start + k;
            if (w < 0 || w >= area.count)
                continue;
            const long long hi = static_cast<long long>(f.dataOffset) + 2 * k;
            const bool whole = hi >= 0 && hi + 1 < reply.size();
            const auto value = whole ? static_cast<std::uint16_t>(replyByteOrZero(reply, hi) << 8 |
                                                                  replyByteOrZero(reply, hi + 1))
                                     : std::uint16_t{0};
            area.words[w] = static_cast<std::int16_t>(value);
        }
    }
}

} // namespace

const ImageForm kStationImageForm = {read, write, storeReply};

} // namespace qx768
