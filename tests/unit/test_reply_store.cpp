#include "codec/rtu_read_frame.h"
#include "image/image_form.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qx768;

namespace {

class ReplyStoreTest : public ::testing::Test {
protected:
    ReplyStoreTest() : image(std::make_unique<RegisterImage>()) { std::memset(image.get(), 0, sizeof *image); }

    static PendingFrame frame(int areaType, int start, int length, int station = 1)
    {
        QueuedRequest r{};
        r.areaType = areaType;
        r.startAddress = start;
        r.length = length;
        r.station = station;
        return *buildRtuReadFrame(r);
    }

    void store(bool multi, const PendingFrame &f, const char *reply)
    {
        imageForm(multi).storeReply(ImageStore{*image, blocks}, f, hex(reply));
    }

    // The eight bits from `address` as one byte, or one word low byte first,
    // as the several-stations form holds them.
    QByteArray blockData(int station, int area, int address)
    {
        QByteArray values;
        imageForm(true).read(ImageStore{*image, blocks}, station, area, address, isBitArea(area) ? 8 : 1, values);
        if (!isBitArea(area))
            return values;
        char byte = 0;
        for (int i = 0; i < 8; ++i)
            byte = static_cast<char>(byte | (values.at(i) << i));
        return QByteArray(1, byte);
    }

    std::unique_ptr<RegisterImage> image;
    ImageBlockList blocks;
};

} // namespace

TEST_F(ReplyStoreTest, BitBytesLandWhole)
{
    image->bitArea2[2] = 0xFF;
    image->bitArea2[3] = 0xFF;
    store(false, frame(2, 16, 2), "01 01 02 05 80 00 00");
    EXPECT_EQ(image->bitArea2[2], 0x05); // bits 16 and 18 set, 17 and 19..23 clear
    EXPECT_EQ(image->bitArea2[3], 0x80); // bit 31 set
    EXPECT_EQ(image->bitArea2[4], 0x00);
}

TEST_F(ReplyStoreTest, WordsArriveHighByteFirst)
{
    store(false, frame(7, 100, 1), "01 03 02 12 34 00 00");
    EXPECT_EQ(static_cast<std::uint16_t>(image->wordArea7[100]), 0x1234);
    // Handed to the host low byte first.
    QByteArray out;
    imageToWords(out, wordArea(*image, 7), 100, 1);
    EXPECT_EQ(toHex(out), "34 12");
}

TEST_F(ReplyStoreTest, OneStationFormIgnoresTheStation)
{
    store(false, frame(7, 0, 1, 3), "03 03 02 00 01 00 00");
    store(false, frame(7, 0, 1, 4), "04 03 02 00 02 00 00");
    EXPECT_EQ(image->wordArea7[0], 2);
}

TEST_F(ReplyStoreTest, BlockListKeepsStationsApart)
{
    imageForm(true).write(ImageStore{*image, blocks}, 4, 2, 16, hex("00 01 00 01 00 01 00 01"), 8);
    EXPECT_EQ(toHex(blockData(4, 2, 16)), "AA");
    store(true, frame(2, 16, 2, 3), "03 01 02 05 80 00 00");
    EXPECT_EQ(toHex(blockData(3, 2, 16)), "05");
    EXPECT_EQ(toHex(blockData(3, 2, 24)), "80");
    EXPECT_EQ(toHex(blockData(4, 2, 16)), "AA");

    store(true, frame(9, 5, 2, 3), "03 03 04 12 34 56 78 00 00");
    EXPECT_EQ(toHex(blockData(3, 9, 5)), "34 12");
    EXPECT_EQ(toHex(blockData(3, 9, 6)), "78 56");
    // The fixed arrays are not touched by the block-list form.
    EXPECT_EQ(image->bitArea2[2], 0);
    EXPECT_EQ(image->wordArea9[5], 0);
}

TEST_F(ReplyStoreTest, DataLengthZeroStoresNothing)
{
    PendingFrame f = frame(7, 0, 0);
    EXPECT_EQ(f.dataLength, 0);
    store(true, f, "01 03 00 00 00");
    EXPECT_EQ(blocks.size(), 0);
    store(false, f, "01 03 00 00 00");
    EXPECT_EQ(image->wordArea7[0], 0);
}

// Words are copied several at a time with a tail: every block length up to
// the longest read, at an odd start, from a reply whole or cut short at
// every byte, lands exactly the words that came, and nothing beside them.
TEST_F(ReplyStoreTest, EveryBlockLengthAndCutLandsWordForWord)
{
    constexpr int kStart = 301;
    constexpr std::int16_t kUntouched = 0x5A5A;
    for (int n = 1; n <= 125; ++n) {
        const PendingFrame f = frame(7, kStart, n);
        QByteArray reply = hex("01 03");
        reply.append(static_cast<char>(2 * n));
        for (int k = 0; k < n; ++k)
            reply.append(static_cast<char>(0x80 + k)).append(static_cast<char>(k));
        reply.append(2, '\0');
        for (int cut = 3; cut <= reply.size(); ++cut) {
            for (int k = -1; k <= n; ++k)
                image->wordArea7[kStart + k] = kUntouched;
            imageForm(false).storeReply(ImageStore{*image, blocks}, f, reply.left(cut));
            const int came = qMin(n, (cut - 3) / 2);
            for (int k = -1; k <= n; ++k) {
                const std::int16_t want =
                    k >= 0 && k < came ? static_cast<std::int16_t>((0x80 + k) << 8 | k) : kUntouched;
                ASSERT_EQ(image->wordArea7[kStart + k], want) << n << " words, " << cut << " bytes, word " << k;
            }
        }
    }
}

TEST_F(ReplyStoreTest, OddDataLengthStoresWholeWordsOnly)
{
    PendingFrame f = frame(6, 0, 2);
    f.dataLength = 3;
    image->wordArea6[1] = 0x7777;
    store(false, f, "01 03 03 00 05 00 09 00 00");
    EXPECT_EQ(image->wordArea6[0], 5);
    EXPECT_EQ(image->wordArea6[1], 0x7777);
}

TEST_F(ReplyStoreTest, BlockPastTheAreaEndWritesNothingPastIt)
{
    // Area 4 has 256 bytes; area 5 follows it in the image.
    store(false, frame(4, 2040, 3), "01 01 03 11 22 33 00 00");
    EXPECT_EQ(image->bitArea4[255], 0x11);
    EXPECT_EQ(image->wordArea5[0], 0);
    // Area 5 has 512 words; area 6 follows it.
    store(false, frame(5, 511, 2), "01 04 04 00 01 00 02 00 00");
    EXPECT_EQ(image->wordArea5[511], 1);
    EXPECT_EQ(image->wordArea6[0], 0);
    // In the block-list form no entry is made past the end.
    store(true, frame(5, 511, 2), "01 04 04 00 01 00 02 00 00");
    EXPECT_EQ(blocks.size(), 1);
}

TEST_F(ReplyStoreTest, ShortReplyAndHugeAddressesStayInBounds)
{
    PendingFrame f = frame(7, 0, 4);
    store(false, f, "01 03 08 00 01"); // reply shorter than the data it claims
    EXPECT_EQ(image->wordArea7[0], 1);
    EXPECT_EQ(image->wordArea7[1], 0);
    store(true, f, "01 03 08 00 01");
    EXPECT_EQ(toHex(blockData(1, 7, 1)), "00 00");

    PendingFrame far = frame(7, 2147483647, 4);
    far.dataLength = 8;
    store(false, far, "01 03 08 00 01 00 02 00 03 00 04 00 00");
    store(true, far, "01 03 08 00 01 00 02 00 03 00 04 00 00");
    PendingFrame farBits = frame(1, 2147483640, 4);
    store(false, farBits, "01 01 04 FF FF FF FF 00 00");
    store(true, farBits, "01 01 04 FF FF FF FF 00 00");
    PendingFrame unknown = frame(7, 0, 1);
    unknown.request.areaType = 10;
    store(true, unknown, "01 03 02 00 01 00 00");
    EXPECT_EQ(blocks.size(), 1); // station 1's area 7 only: nothing is made for what does not exist
}

TEST_F(ReplyStoreTest, BitBlockFromAnyStartLandsBitForBit)
{
    image->bitArea2[2] = 0x0F;
    image->bitArea2[3] = 0xF0;
    store(false, frame(2, 20, 1), "01 01 01 A5 00 00");
    EXPECT_EQ(image->bitArea2[2], 0x5F); // bits 16..19 kept, 20..23 from the low half of A5
    EXPECT_EQ(image->bitArea2[3], 0xFA); // bits 24..27 from its high half, 28..31 kept
    store(true, frame(2, 20, 1, 3), "03 01 01 A5 00 00");
    EXPECT_EQ(toHex(blockData(3, 2, 16)), "50");
    EXPECT_EQ(toHex(blockData(3, 2, 24)), "0A");
    // The last three bits of area 4; area 5 follows it in the image.
    store(false, frame(4, 2045, 1), "01 01 01 FF 00 00");
    EXPECT_EQ(image->bitArea4[255], 0xE0);
    EXPECT_EQ(image->wordArea5[0], 0);
}
