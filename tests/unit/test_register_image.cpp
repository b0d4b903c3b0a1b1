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

TEST(ImageBlockListTest, EntriesKeepTheirIndexesAndAreFoundThroughTheIndex)
{
    ImageBlockList list;
    EXPECT_EQ(findOrAddImageBlock(list, 3, 7, 0), 0);
    EXPECT_EQ(list.at(0).data, QByteArray(4, '\0'));
    EXPECT_EQ(findOrAddImageBlock(list, 4, 7, 0), 1);
    EXPECT_EQ(findOrAddImageBlock(list, 3, 7, 0), 0);
    EXPECT_EQ(findOrAddImageBlock(list, 3, 6, 0), 2);

    // Many stations and addresses: every key finds the index it got first.
    QHash<QString, int> first;
    for (int station = 0; station < 40; ++station)
        for (int address = 0; address < 512; address += 3) {
            const int i = findOrAddImageBlock(list, station, 5 + station % 5, address);
            first.insert(QString::asprintf("%d/%d/%d", station, 5 + station % 5, address), i);
        }
    const int size = list.size();
    for (int station = 39; station >= 0; --station)
        for (int address = 0; address < 512; address += 3) {
            const int i = findOrAddImageBlock(list, station, 5 + station % 5, address);
            ASSERT_EQ(i, first.value(QString::asprintf("%d/%d/%d", station, 5 + station % 5, address)));
            ASSERT_EQ(list.at(i).station, station);
            ASSERT_EQ(list.at(i).address, address);
        }
    EXPECT_EQ(list.size(), size);
    for (int i = 1; i < list.size(); ++i) // appended in order of first use, never moved
        ASSERT_NE(list.entries.at(i - 1), list.entries.at(i));
}
