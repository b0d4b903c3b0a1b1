#include "image/reply_store.h"

#include "codec/area_map.h"

namespace qx768 {

namespace {

bool replyHas(const QByteArray &reply, long long position)
{
    return position >= 0 && position < reply.size();
}

std::uint8_t replyByte(const QByteArray &reply, long long position)
{
    return static_cast<std::uint8_t>(reply.at(static_cast<int>(position)));
}

void replyBitsToBlocks(const QByteArray &reply, ImageBlockList &blocks, const PendingFrame &f)
{
    const QueuedRequest &r = f.request;
    for (int j = 0; j < f.dataLength; ++j) {
        const long long address = static_cast<long long>(r.startAddress) + 8LL * j;
        if (!elementExists(r.areaType, address))
            continue;
        ImageBlock &block = blocks.at(findOrAddImageBlock(blocks, r.station, r.areaType, static_cast<int>(address)));
        const long long p = static_cast<long long>(f.dataOffset) + j;
        block.data = QByteArray(1, replyHas(reply, p) ? static_cast<char>(replyByte(reply, p)) : '\0');
    }
}

void replyWordsToBlocks(const QByteArray &reply, ImageBlockList &blocks, const PendingFrame &f)
{
    const QueuedRequest &r = f.request;
    for (int k = 0; k < f.dataLength / 2; ++k) {
        const long long address = static_cast<long long>(r.startAddress) + k;
        if (!elementExists(r.areaType, address))
            continue;
        ImageBlock &block = blocks.at(findOrAddImageBlock(blocks, r.station, r.areaType, static_cast<int>(address)));
        const long long hi = static_cast<long long>(f.dataOffset) + 2LL * k;
        QByteArray word(2, '\0');
        if (replyHas(reply, hi + 1)) {
            word[0] = static_cast<char>(replyByte(reply, hi + 1));
            word[1] = static_cast<char>(replyByte(reply, hi));
        }
        block.data = word;
    }
}

} // namespace

void replyBitsToImage(const QByteArray &reply, BitArea area, const PendingFrame &f)
{
    const long long firstByte = f.request.startAddress / 8;
    for (int j = 0; j < f.dataLength; ++j) {
        const long long p = static_cast<long long>(f.dataOffset) + j;
        const long long target = firstByte + j;
        if (!replyHas(reply, p) || f.request.startAddress < 0 || target >= area.bits / 8)
            continue;
        area.bytes[target] = replyByte(reply, p);
    }
}

void replyWordsToImage(const QByteArray &reply, WordArea area, const PendingFrame &f)
{
    for (int k = 0; k < f.dataLength / 2; ++k) {
        const long long hi = static_cast<long long>(f.dataOffset) + 2LL * k;
        const long long w = static_cast<long long>(f.request.startAddress) + k;
        if (!replyHas(reply, hi + 1) || hi < 0 || w < 0 || w >= area.count)
            continue;
        const auto value = static_cast<std::uint16_t>(replyByte(reply, hi) << 8 | replyByte(reply, hi + 1));
        area.words[w] = static_cast<std::int16_t>(value);
    }
}

void storeReplyData(RegisterImage &image, ImageBlockList &blocks, bool multiStation, const PendingFrame &frame,
                    const QByteArray &reply)
{
    const int t = frame.request.areaType;
    if (multiStation) {
        if (isBitArea(t))
            replyBitsToBlocks(reply, blocks, frame);
        else if (isWordArea(t))
            replyWordsToBlocks(reply, blocks, frame);
        return;
    }
    if (isBitArea(t))
        replyBitsToImage(reply, bitArea(image, t), frame);
    else if (isWordArea(t))
        replyWordsToImage(reply, wordArea(image, t), frame);
}

} // namespace qx768
