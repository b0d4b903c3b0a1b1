// The driver's local copy of the ten PLC areas, in the fixed-array form used
// while one station is served.
//
// Element addresses are zero-based within an area. Bits are packed eight to
// a byte, least significant bit first (bit n is bit n mod 8 of byte n div 8),
// the order in which Modbus packs coils and inputs, so reply bytes are copied
// whole. Words are held in the processor's byte order.
//
// Elements beyond an area's last element (or below 0) do not exist: every
// operation skips them, and a read of one gives 0.
#ifndef OSTREL_IMAGE_REGISTER_IMAGE_H
#define OSTREL_IMAGE_REGISTER_IMAGE_H

#include "protocol/areas.h"

#include <QByteArray>
#include <cstdint>

namespace qx768 {

// Sized by the area table: bits eight to a byte, words one element each.
struct RegisterImage {
    std::uint8_t bitArea0[kAreaTable[0].elements / 8];
    std::uint8_t bitArea1[kAreaTable[1].elements / 8];
    std::uint8_t bitArea2[kAreaTable[2].elements / 8];
    std::uint8_t bitArea3[kAreaTable[3].elements / 8];
    std::uint8_t bitArea4[kAreaTable[4].elements / 8];
    std::int16_t wordArea5[kAreaTable[5].elements];
    std::int16_t wordArea6[kAreaTable[6].elements];
    std::int16_t wordArea7[kAreaTable[7].elements];
    std::int16_t wordArea8[kAreaTable[8].elements];
    std::int16_t wordArea9[kAreaTable[9].elements];
};
// The image is part of the driver object, whose layout the host sees.
static_assert(sizeof(RegisterImage) == 256 + 256 + 1024 + 512 + 256 + 2 * (512 + 512 + 8192 + 2048 + 2048),
              "register image layout");
static_assert(kAreaTable[0].elements % 8 == 0 && kAreaTable[1].elements % 8 == 0 &&
                  kAreaTable[2].elements % 8 == 0 && kAreaTable[3].elements % 8 == 0 &&
                  kAreaTable[4].elements % 8 == 0,
              "bit areas hold whole bytes");

// A view of one bit area: its bytes and its number of bits (0 when the code
// names no bit area).
struct BitArea {
    std::uint8_t *bytes;
    int bits;
};
struct WordArea {
    std::int16_t *words;
    int count;
};

BitArea bitArea(RegisterImage &image, int areaType);
WordArea wordArea(RegisterImage &image, int areaType);
// Source bytes hold one byte per bit (exactly 1 sets the bit, anything else
// clears it) or two bytes per word, low byte first. Positions the source does
// not hold leave the area as it was.
void bitsToImage(int start, BitArea area, const QByteArray &source, int count);
void wordsToImage(int start, WordArea area, const QByteArray &source, int count);
// Copies out one byte per bit or two bytes per word (low byte first). Writing
// byte j of a shorter destination first lengthens it to j + 1 bytes; bytes
// beyond those written keep their values. A count of 0 or less does nothing.
void imageToBits(QByteArray &destination, BitArea area, int start, int count);
void imageToWords(QByteArray &destination, WordArea area, int start, int count);

// A read reply's data bytes, `length` of them from `offset` of the reply,
// into the area from element `start`: bit j of the reply (least significant
// first) becomes element start + j, so bit bytes land whole on image bytes
// when start is a multiple of 8; each word arrives high byte first. Reply
// bytes that are missing and elements the area does not have are skipped.
void replyBitsToImage(BitArea area, int start, const QByteArray &reply, int offset, int length);
void replyWordsToImage(WordArea area, int start, const QByteArray &reply, int offset, int length);

} // namespace qx768

#endif
