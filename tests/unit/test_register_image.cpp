#include "image/image_block_list.h"
#include "image/register_image.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qx768;

namespace {

class ImageTest : public ::testing::Test {
protected:
    ImageTest() : image(std::make_unique<RegisterImage>()) { std::memset(image.get(), 0, sizeof *image); }
    std::unique_ptr<RegisterImage> image;
};

} // namespace

TEST_F(ImageTest, AreaSizesAndViews)
{
    const int sizes[] = {2048, 2048, 8192, 4096, 2048, 512, 512, 8192, 2048, 2048};
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(areaElementCount(t), sizes[t]) << t;
    EXPECT_EQ(bitArea(*image, 2).bytes, image->bitArea2);
    EXPECT_EQ(wordArea(*image, 9).words, image->wordArea9);
    EXPECT_EQ(bitArea(*image, 5).bytes, nullptr);
    EXPECT_EQ(wordArea(*image, 10).words, nullptr);
    EXPECT_EQ(areaElementCount(-1), 0);
    EXPECT_EQ(areaElementCount(10), 0);
}

TEST_F(ImageTest, BitsOnlyExactlyOneSets)
{
    BitArea area = bitArea(*image, 1);
    bitsToImage(3, area, hex("01 02 FF 01 00"), 5);
    EXPECT_EQ(image->bitArea1[0], 0x08 | 0x40);
    bitsToImage(3, area, hex("00"), 1);
    EXPECT_EQ(image->bitArea1[0], 0x40);
    // A count beyond the source leaves the rest alone.
    bitsToImage(0, area, hex("01"), 8);
    EXPECT_EQ(image->bitArea1[0], 0x41);
}

TEST_F(ImageTest, WordsNeedBothBytes)
{
    WordArea area = wordArea(*image, 7);
    area.words[1] = 0x7777;
    wordsToImage(0, area, hex("34 12 56"), 2);
    EXPECT_EQ(static_cast<std::uint16_t>(image->wordArea7[0]), 0x1234);
    EXPECT_EQ(static_cast<std::uint16_t>(image->wordArea7[1]), 0x7777);
}

TEST_F(ImageTest, CopyOutGrowsOnlyAsNeeded)
{
    image->wordArea5[0] = 0x1234;
    image->wordArea5[1] = static_cast<std::int16_t>(0xABCD);
    QByteArray ten(10, '\x55');
    imageToWords(ten, wordArea(*image, 5), 0, 2);
    EXPECT_EQ(toHex(ten), "34 12 CD AB 55 55 55 55 55 55");
    QByteArray empty;
    imageToWords(empty, wordArea(*image, 5), 0, 2);
    EXPECT_EQ(toHex(empty), "34 12 CD AB");
    QByteArray untouched = hex("AA");
    imageToBits(untouched, bitArea(*image, 0), 0, 0);
    imageToBits(untouched, bitArea(*image, 0), 0, -3);
    EXPECT_EQ(toHex(untouched), "AA");
    image->bitArea0[0] = 0x05;
    QByteArray bits;
    imageToBits(bits, bitArea(*image, 0), 0, 4);
    EXPECT_EQ(toHex(bits), "01 00 01 00");
}

TEST_F(ImageTest, ElementsPastTheEndAreSkippedAndReadAsZero)
{
    // Fill the neighbouring area so a write past area 4 would show in it.
    std::memset(image->wordArea5, 0, sizeof image->wordArea5);
    BitArea area4 = bitArea(*image, 4);
    bitsToImage(2046, area4, hex("01 01 01 01"), 4);
    EXPECT_EQ(image->bitArea4[255], 0xC0);
    EXPECT_EQ(image->wordArea5[0], 0);
    QByteArray bits;
    imageToBits(bits, area4, 2046, 4);
    EXPECT_EQ(toHex(bits), "01 01 00 00");

    WordArea area9 = wordArea(*image, 9);
    wordsToImage(2047, area9, hex("01 00 02 00"), 2);
    EXPECT_EQ(image->wordArea9[2047], 1);
    QByteArray words;
    imageToWords(words, area9, 2047, 2);
    EXPECT_EQ(toHex(words), "01 00 00 00");

    // Addresses near the 32-bit limit and below zero.
    bitsToImage(2147483647, area4, hex("01 01"), 2);
    wordsToImage(-1, area9, hex("01 00 02 00"), 2);
    EXPECT_EQ(image->wordArea9[0], 2);
    imageToWords(words, area9, 2147483647, 2);
    EXPECT_EQ(toHex(words), "00 00 00 00");
}

TEST(ImageBlockListTest, EachStationHasItsOwnAreasMadeOnFirstWrite)
{
    ImageBlockList list;
    // Never written: no elements, every read gives 0; asking makes nothing.
    EXPECT_EQ(list.words(3, 7).count, 0);
    EXPECT_EQ(list.bits(3, 1).bits, 0);
    EXPECT_EQ(list.size(), 0);

    WordArea w3 = list.wordsForWrite(3, 7);
    ASSERT_EQ(w3.count, 8192);
    EXPECT_EQ(w3.words[8191], 0); // made zeroed
    w3.words[5] = 0x1234;
    EXPECT_EQ(list.words(3, 7).words, w3.words); // the same storage found again
    EXPECT_EQ(list.wordsForWrite(3, 7).words, w3.words);
    EXPECT_EQ(list.words(4, 7).count, 0); // another station
    EXPECT_EQ(list.words(3, 6).count, 0); // another area
    EXPECT_EQ(list.size(), 1);

    // Every station byte, both kinds; the arrays have the areas' sizes.
    for (int station = 0; station < 256; ++station) {
        ASSERT_EQ(list.bitsForWrite(station, 2).bits, 8192);
        list.bitsForWrite(station, 2).bytes[1023] = static_cast<std::uint8_t>(station);
    }
    for (int station = 0; station < 256; ++station)
        ASSERT_EQ(list.bits(station, 2).bytes[1023], station);
    EXPECT_EQ(list.size(), 257);

    // Outside 0..255, and codes of the other kind or of no area: no storage.
    for (int station : {-1, 256, 2147483647}) {
        EXPECT_EQ(list.wordsForWrite(station, 7).count, 0);
        EXPECT_EQ(list.bitsForWrite(station, 1).bits, 0);
    }
    EXPECT_EQ(list.wordsForWrite(3, 2).count, 0);
    EXPECT_EQ(list.bitsForWrite(3, 7).bits, 0);
    EXPECT_EQ(list.bitsForWrite(3, 10).bits, 0);
    EXPECT_EQ(list.size(), 257);
}
