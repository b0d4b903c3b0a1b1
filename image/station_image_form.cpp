// The several-stations form: each station's own copy of the areas (see
// ImageBlockList). The converters are those of the fixed arrays; only the
// choice of the arrays differs.
#include "image/image_form.h"

#include <cstring>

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

// Elements [from, to) of an n-element reply block that exist in an area of
// `elements` from `start`, cut to [lo, hi).
struct Span {
    long long from, to;
};

Span within(long long start, long long elements, long long n, long long lo, long long hi)
{
    const long long from = qMax(qMax(lo, 0LL), -start);
    const long long to = qMin(qMin(hi, n), elements - start);
    return {from, qMax(from, to)};
}

// Each reply byte holds eight bits from the block's start, and each word
// arrives high byte first; an element whose reply bytes are missing stores
// 0. The copy is the fixed arrays' one; only the missing tail (never there
// after the length check) is cleared.
void storeReply(const ImageStore &image, const PendingFrame &f, const QByteArray &reply)
{
    const QueuedRequest &r = f.request;
    const long long start = r.startAddress;
    const long long offset = f.dataOffset;
    if (isBitArea(r.areaType)) {
        if (!reachesArea(r.areaType, start, 8LL * f.dataLength))
            return;
        const BitArea area = image.stations.bitsForWrite(r.station, r.areaType);
        if (start % 8 != 0) {
            // A block from elsewhere (a once-read queued as given).
            QByteArray data(qMax(f.dataLength, 0), '\0');
            for (int j = 0; j < data.size(); ++j)
                if (offset + j >= 0 && offset + j < reply.size())
                    data[j] = reply.at(static_cast<int>(offset + j));
            replyBitsToImage(area, r.startAddress, data, 0, data.size());
            return;
        }
        const long long first = start / 8;
        const long long arrivedFrom = offset < 0 ? -offset : 0;
        const long long arrivedTo = reply.size() >= offset ? reply.size() - offset : 0;
        for (const Span gap : {within(first, area.bits / 8, f.dataLength, 0, arrivedFrom),
                               within(first, area.bits / 8, f.dataLength, arrivedTo, f.dataLength)})
            if (gap.to > gap.from)
                std::memset(area.bytes + first + gap.from, 0, static_cast<std::size_t>(gap.to - gap.from));
        replyBitsToImage(area, r.startAddress, reply, f.dataOffset, f.dataLength);
    } else if (isWordArea(r.areaType)) {
        const long long n = f.dataLength / 2;
        if (!reachesArea(r.areaType, start, n))
            return;
        const WordArea area = image.stations.wordsForWrite(r.station, r.areaType);
        const long long arrivedFrom = offset < 0 ? (-offset + 1) / 2 : 0;
        const long long arrivedTo = reply.size() >= offset ? (reply.size() - offset) / 2 : 0;
        for (const Span gap : {within(start, area.count, n, 0, arrivedFrom), within(start, area.count, n, arrivedTo, n)})
            for (long long k = gap.from; k < gap.to; ++k)
                area.words[start + k] = 0;
        replyWordsToImage(area, r.startAddress, reply, f.dataOffset, f.dataLength);
    }
}

} // namespace

const ImageForm kStationImageForm = {read, write, storeReply};

} // namespace qx768
