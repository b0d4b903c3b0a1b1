// Display formats of a variable's values and the conversion between their
// text and the driver's bytes (one byte per bit; two bytes per word, low
// byte first).
#ifndef QX768_HOST_VALUE_FORMAT_H
#define QX768_HOST_VALUE_FORMAT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace host {

// Str: a text of `registers` registers, two characters a register; Bcd16 and
// Bcd32: decimal digits a nibble each; Bits: the bits `mask` names of one
// register, shifted down (a single bit is a mask of one).
enum class Kind : std::uint8_t { Bit, U16, I16, Hex, I32, F32, U32, I64, U64, F64, Str, Bcd16, Bcd32, Bits };

enum class WordOrder : std::uint8_t { Abcd, Cdab, Badc, Dcba };

// A 32-bit value spans two registers, a 64-bit value four. `order` names
// where the value's bytes lie in the registers, first register first, in
// one of four orders (the letters name the bytes of a 32-bit value, a the
// most significant):
//
//   order  32-bit registers  64-bit registers      meaning
//   abcd   ab cd             ab cd ef gh           high word first (Modbus order)
//   cdab   cd ab             gh ef cd ab           low word first
//   badc   ba dc             ba dc fe hg           high word first, bytes swapped
//   dcba   dc ba             hg fe dc ba           low word first, bytes swapped
//
// For 64-bit values the same four names apply: "cdab" reverses the order of
// all four words, "badc" swaps the two bytes of each word. A text's
// characters run first register first, the first of each register in its
// high byte ("abcd") or, bytes swapped ("badc"), in its low byte.
struct ValueFormat {
    Kind kind = Kind::U16;
    WordOrder order = WordOrder::Abcd;
    std::uint16_t mask = 0;      // Bits: the register's bits the value takes
    std::uint16_t registers = 0; // Str: registers of one text

    int wordsPerValue() const;
    QString name() const;
};

// "abcd", "cdab", "badc", "dcba".
QString orderName(WordOrder order);
bool parseOrder(const QString &text, WordOrder &order);
// The orders a format may be given in besides abcd: all four for 32- and
// 64-bit numbers, badc for a text, none for one word.
bool takesOrder(Kind kind, WordOrder order);

// "bit", "u16", "i16", "hex", "i32", "u32", "f32", "i64", "u64", "f64",
// "bcd16", "bcd32", with "-abcd", "-cdab", "-badc" or "-dcba" after a 32- or
// 64-bit format; "strN" for a text of N registers (1 to 123), "strN-badc"
// with the bytes of each register swapped; "bits-0xMASK" for the bits of a
// register the mask names.
bool parseFormat(const QString &text, ValueFormat &format);
// The values an integer format holds (a bits field: 0 to its mask shifted
// down); false for the floats, a text and a bit.
bool integerRange(const ValueFormat &format, double &low, double &high);
// The text of a bad value (a BCD nibble above 9): no number, shown as such.
bool isBadValueText(const QString &text);

// The values of `count` elements in the format, from the driver's bytes.
QStringList formatValues(const ValueFormat &format, const QByteArray &bytes, int values);

// The same values as JSON, separated by commas, appended to `out` without
// a text per value: numbers as numbers (a float read back from the text
// formatValues shows), hex and 64-bit integers beyond 2^53 as strings.
void appendJsonValues(const ValueFormat &format, const QByteArray &bytes, int values, QByteArray &out);
// An integer as JSON writes it, appended without a text of its own.
void appendJsonInteger(qint64 value, QByteArray &out);
// The number a value's text shows: a hex word's value, NaN for none.
double valueNumber(const ValueFormat &format, const QString &text);
// A text as a JSON string, quotes and escapes included.
void appendJsonString(const QString &text, QByteArray &out);
// One value's text as formatValues gives it, in JSON by the same rule.
void appendJsonValue(const ValueFormat &format, const QString &text, QByteArray &out);
// The driver's bytes for the values given as text; false with a message for
// a text that is not a value of the format.
bool encodeValues(const ValueFormat &format, const QStringList &texts, QByteArray &bytes, QString &error);

} // namespace host

#endif
