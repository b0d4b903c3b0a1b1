#include "image/image_block_list.h"

namespace qx768 {

uint qHash(const ImageBlockKey &key, uint salt)
{
    const int fields[] = {key.station, key.areaType, key.address};
    return qHashBits(fields, sizeof fields, salt);
}

ImageBlockList::~ImageBlockList()
{
    qDeleteAll(entries);
}

int findOrAddImageBlock(ImageBlockList &list, int station, int areaType, int address)
{
    const ImageBlockKey key{station, areaType, address};
    const auto found = list.index.constFind(key);
    if (found != list.index.constEnd())
        return found.value();
    const int at = list.entries.size();
    list.entries.append(new ImageBlock{station, areaType, address, QByteArray(4, '\0')});
    list.index.insert(key, at);
    return at;
}

} // namespace qx768
