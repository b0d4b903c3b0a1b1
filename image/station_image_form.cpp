// The several-stations form: values kept per station, area and address in
// the image-block list.
#include "image/image_form.h"

namespace qx768 {

namespace {

std::uint8_t byteAt(const QByteArray &a, long long i)
{
    return i >= 0 && i < a.size() ? static_cast<std::uint8_t>(a.at(static_cast<int>(i))) : 0;
}

bool replyHas(const QByteArray &reply, long long position)
{
    return position >= 0 && position < reply.size();
}

ImageBlock &blockAt(ImageBlockList &blocks, int station, int areaType, long long address)
{
    return blocks.at(findOrAddImageBlock(blocks, station, areaType, static_cast<int>(address)));
}

void readBits(ImageBlockList &blocks, QByteArray &values, int station, int areaType, int address, int count)
{
    for (int i = 0; i < count; ++i) {
        const long long b = static_cast<long long>(address) + i;
        std::uint8_t bit = 0;
        if (elementExists(areaType, b)) {
            const ImageBlock &block = blockAt(blocks, station, areaType, b - b % 8);
            bit = block.data.isEmpty() ? 0 : (byteAt(block.data, 0) >> (b % 8)) & 1u;
        }
        putByte(values, i, bit);
    }
}

void readWords(ImageBlockList &blocks, QByteArray &values, int station, int areaType, int address, int count)
{
    for (int k = 0; k < count; ++k) {
        const long long w = static_cast<long long>(address) + k;
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        if (elementExists(areaType, w)) {
            const ImageBlock &block = blockAt(blocks, station, areaType, w);
            if (block.data.size() >= 2) {
                lo = byteAt(block.data, 0);
                hi = byteAt(block.data, 1);
            }
        }
        putByte(values, 2 * k, lo);
        putByte(values, 2 * k + 1, hi);
    }
}

void writeBits(ImageBlockList &blocks, int station, int areaType, int start, const QByteArray &data, int length)
{
    // Only the elements that exist are visited: those from address 0 up to
    // the area's end.
    for (long long i = start < 0 ? -static_cast<long long>(start) : 0; i < length; ++i) {
        const long long b = static_cast<long long>(start) + i;
        if (b >= areaElementCount(areaType))
            break;
        ImageBlock &block = blockAt(blocks, station, areaType, b - b % 8);
        if (block.data.isEmpty() || i >= data.size())
            continue;
        std::uint8_t v = byteAt(block.data, 0);
        const auto mask = static_cast<std::uint8_t>(1u << (b % 8));
        v = data.at(static_cast<int>(i)) == 1 ? (v | mask) : (v & static_cast<std::uint8_t>(~mask));
        block.data = QByteArray(1, static_cast<char>(v));
    }
}

void writeWords(ImageBlockList &blocks, int station, int areaType, int start, const QByteArray &data, int length)
{
    for (long long i = 0; i < length && 2 * i + 1 < data.size(); ++i) {
        const long long w = static_cast<long long>(start) + i;
        if (!elementExists(areaType, w))
            continue;
        blockAt(blocks, station, areaType, w).data = data.mid(static_cast<int>(2 * i), 2);
    }
}

void read(const ImageStore &image, int station, int areaType, int address, int count, QByteArray &values)
{
    if (isBitArea(areaType))
        readBits(image.stations, values, station, areaType, address, count);
    else if (isWordArea(areaType))
        readWords(image.stations, values, station, areaType, address, count);
}

void write(const ImageStore &image, int station, int areaType, int start, const QByteArray &data, int length)
{
    if (isBitArea(areaType))
        writeBits(image.stations, station, areaType, start, data, length);
    else if (isWordArea(areaType))
        writeWords(image.stations, station, areaType, start, data, length);
}

void storeReply(const ImageStore &image, const PendingFrame &f, const QByteArray &reply)
{
    const QueuedRequest &r = f.request;
    if (isBitArea(r.areaType)) {
        for (int j = 0; j < f.dataLength; ++j) {
            const long long address = static_cast<long long>(r.startAddress) + 8LL * j;
            if (!elementExists(r.areaType, address))
                continue;
            const long long p = static_cast<long long>(f.dataOffset) + j;
            blockAt(image.stations, r.station, r.areaType, address).data =
                QByteArray(1, replyHas(reply, p) ? reply.at(static_cast<int>(p)) : '\0');
        }
    } else if (isWordArea(r.areaType)) {
        for (int k = 0; k < f.dataLength / 2; ++k) {
            const long long address = static_cast<long long>(r.startAddress) + k;
            if (!elementExists(r.areaType, address))
                continue;
            const long long hi = static_cast<long long>(f.dataOffset) + 2LL * k;
            QByteArray word(2, '\0');
            if (replyHas(reply, hi + 1)) {
                word[0] = reply.at(static_cast<int>(hi + 1));
                word[1] = reply.at(static_cast<int>(hi));
            }
            blockAt(image.stations, r.station, r.areaType, address).data = word;
        }
    }
}

} // namespace

const ImageForm kStationImageForm = {read, write, storeReply};

} // namespace qx768
