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

#include <QByteArray>
#include <cstdint>

namespace qx768 {

struct RegisterImage {
    std::uint8_t bitArea0[256];
    std::uint8_t bitArea1[256];
    std::uint8_t bitArea2[1024];
    std::uint8_t bitArea3[512];
    std::uint8_t bitArea4[256];
    std::int16_t wordArea5[512];
    std::int16_t wordArea6[512];
    std::int16_t wordArea7[8192];
    std::int16_t wordArea8[2048];
    std::int16_t wordArea9[2048];
};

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
// Number of elements (bits or words) of an area; 0 for a code outside 0..9.
int areaElementCount(int areaType);
// True when element `address` exists in the area, for any 64-bit address.
bool elementExists(int areaType, std::int64_t address);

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

// Writing byte j of an array lengthens a shorter one to j + 1 bytes first.
void putByte(QByteArray &array, int j, std::uint8_t value);

} // namespace qx768

#endif
