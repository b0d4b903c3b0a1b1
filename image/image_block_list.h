// The several-stations form of the register image: one entry per station,
// area and address, appended on first use and never removed, so an entry's
// index stays valid for the life of the driver.
#ifndef OSTREL_IMAGE_IMAGE_BLOCK_LIST_H
#define OSTREL_IMAGE_IMAGE_BLOCK_LIST_H

#include <QByteArray>
#include <QHash>
#include <QList>

namespace qx768 {

// For a bit area `address` is the first of eight bits (a multiple of 8) and
// data byte 0 holds those bits, least significant first; for a word area data
// holds the word low byte first. A new entry's data is four zero bytes.
struct ImageBlock {
    int station;
    int areaType;
    int address;
    QByteArray data;
};

struct ImageBlockKey {
    int station;
    int areaType;
    int address;
    bool operator==(const ImageBlockKey &o) const
    {
        return station == o.station && areaType == o.areaType && address == o.address;
    }
};
uint qHash(const ImageBlockKey &key, uint salt = 0);

class ImageBlockList {
public:
    ImageBlockList() = default;
    ImageBlockList(const ImageBlockList &) = delete;
    ImageBlockList &operator=(const ImageBlockList &) = delete;
    ~ImageBlockList();

    int size() const { return entries.size(); }
    ImageBlock &at(int i) { return *entries[i]; }
    const ImageBlock &at(int i) const { return *entries.at(i); }

    // The list keeps its order and its indexes; the hash beside it finds an
    // entry without walking the list, so a lookup does not grow with the
    // number of keys ever touched.
    QList<ImageBlock *> entries;
    QHash<ImageBlockKey, int> index;
};

// The index of the entry for the key, appending a new one when there is none.
int findOrAddImageBlock(ImageBlockList &list, int station, int areaType, int address);

} // namespace qx768

#endif
