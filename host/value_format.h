// Display formats of a variable's values and the conversion between their
// text and the driver's bytes (one byte per bit; two bytes per word, low
// byte first).
#ifndef QX768_HOST_VALUE_FORMAT_H
#define QX768_HOST_VALUE_FORMAT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

enum class Kind { Bit, U16, I16, Hex, I32, F32 };

// A 32-bit value spans two words; `order` names the bytes of the value as
// a (most significant) to d as they lie in the registers, first register
// first: abcd is big-endian words in Modbus order, cdab swaps the words.
struct ValueFormat {
    Kind kind = Kind::U16;
    QString order = QStringLiteral("abcd");

    int wordsPerValue() const { return kind == Kind::I32 || kind == Kind::F32 ? 2 : 1; }
    QString name() const;
};

// "bit", "u16", "i16", "hex", "i32", "f32", with "-abcd", "-cdab", "-badc"
// or "-dcba" after a 32-bit format.
bool parseFormat(const QString &text, ValueFormat &format);

// The values of `count` elements in the format, from the driver's bytes.
QStringList formatValues(const ValueFormat &format, const QByteArray &bytes, int values);

// The driver's bytes for the values given as text; false with a message for
// a text that is not a value of the format.
bool encodeValues(const ValueFormat &format, const QStringList &texts, QByteArray &bytes, QString &error);

#endif
