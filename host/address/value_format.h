// Display formats of a variable's values and the conversion between their
// text and the driver's bytes (one byte per bit; two bytes per word, low
// byte first).
#ifndef QX768_HOST_VALUE_FORMAT_H
#define QX768_HOST_VALUE_FORMAT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace host {

enum class Kind { Bit, U16, I16, Hex, I32, F32, U32, I64, U64, F64 };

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
// all four words, "badc" swaps the two bytes of each word.
struct ValueFormat {
    Kind kind = Kind::U16;
    QString order = QStringLiteral("abcd");

    int wordsPerValue() const;
    QString name() const;
};

// "bit", "u16", "i16", "hex", "i32", "u32", "f32", "i64", "u64", "f64", with
// "-abcd", "-cdab", "-badc" or "-dcba" after a 32- or 64-bit format.
bool parseFormat(const QString &text, ValueFormat &format);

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
