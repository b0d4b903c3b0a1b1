// The several-stations form of the register image: for each station, its own
// copy of the ten areas, laid out as the fixed arrays are. A station's area is
// made, zeroed, on its first write; until then it reads as 0, and reading
// never makes one. Stations are found through a flat table indexed by the
// station byte, so a lookup costs the same however many stations answer.
//
// A station on the wire is one byte: only stations 0..255 have an image.
// Any other station number reads as 0 and writes to it are dropped.
#ifndef OSTREL_IMAGE_IMAGE_BLOCK_LIST_H
#define OSTREL_IMAGE_IMAGE_BLOCK_LIST_H

#include "protocol/areas.h"
#include "protocol/stations.h"
#include "image/register_image.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qx768 {

class ImageBlockList {
public:
    static constexpr int kStations = kLastStation + 1;

    ImageBlockList();
    ImageBlockList(const ImageBlockList &) = delete;
    ImageBlockList &operator=(const ImageBlockList &) = delete;
    ~ImageBlockList();

    // The station's area as it stands: a view with no elements (every read
    // gives 0) when it was never written or the station has no image.
    BitArea bits(int station, int areaType) const;
    WordArea words(int station, int areaType) const;
    // The same, made on first use; a view with no elements only for a station
    // outside 0..255 or a code that names no area of the kind.
    BitArea bitsForWrite(int station, int areaType);
    WordArea wordsForWrite(int station, int areaType);

    // Station areas made so far.
    int size() const { return made; }

private:
    struct Station {
        std::unique_ptr<std::uint8_t[]> bits[kAreaCount];
        std::unique_ptr<std::int16_t[]> words[kAreaCount];
    };
    static bool hasImage(int station) { return isWireStation(station); }

    std::array<std::unique_ptr<Station>, kStations> stations;
    int made = 0;
};

} // namespace qx768

#endif
