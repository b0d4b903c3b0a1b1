/*
 * Hands out views into arrays it owns, made per station and area on first write. The reading
 * methods return an empty view where a pointer is still null. An area, once made, is not freed or
 * replaced before the list itself goes, so a view stays valid that long.
 */
#include "image/image_block_list.h"

namespace qx768 {

ImageBlockList::ImageBlockList() = default;
ImageBlockList::~ImageBlockList() = default;

BitArea ImageBlockList::bits(int station, int areaType) const
{
    // The station and area checks come first because they guard the indexing after them.
    if (!hasImage(station) || !isBitArea(areaType) || !stations[station] || !stations[station]->bits[areaType])
        return {nullptr, 0};
    return {stations[station]->bits[areaType].get(), areaElementCount(areaType)};
}

WordArea ImageBlockList::words(int station, int areaType) const
{
    if (!hasImage(station) || !isWordArea(areaType) || !stations[station] || !stations[station]->words[areaType])
        return {nullptr, 0};
    return {stations[station]->words[areaType].get(), areaElementCount(areaType)};
}

BitArea ImageBlockList::bitsForWrite(int station, int areaType)
{
    if (!hasImage(station) || !isBitArea(areaType))
        return {nullptr, 0};
    if (!stations[station])
        stations[station] = std::make_unique<Station>();
    std::unique_ptr<std::uint8_t[]> &area = stations[station]->bits[areaType];
    if (!area) {
        // The trailing parentheses zero the array; eight bits share a byte.
        area.reset(new std::uint8_t[static_cast<std::size_t>(areaElementCount(areaType) / 8)]());
        ++made;
    }
    return {area.get(), areaElementCount(areaType)};
}

WordArea ImageBlockList::wordsForWrite(int station, int areaType)
{
    if (!hasImage(station) || !isWordArea(areaType))
        return {nullptr, 0};
    if (!stations[station])
        stations[station] = std::make_unique<Station>();
    std::unique_ptr<std::int16_t[]> &area = stations[station]->words[areaType];
    if (!area) {
        area.reset(new std::int16_t[static_cast<std::size_t>(areaElementCount(areaType))]());
        // Counts areas, not stations: one bit area and one word area of the same station make 2.
        ++made;
    }
    return {area.get(), areaElementCount(areaType)};
}

} // namespace qx768
