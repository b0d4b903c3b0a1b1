// Byte arrays written as hexadecimal text in tests: "01 03 00 64".
#ifndef QX768_TESTS_HEX_H
#define QX768_TESTS_HEX_H

#include <QByteArray>
#include <QString>
#include <ostream>
#include <string>

inline QByteArray hex(const char *text)
{
    // fromHex skips what is no hex digit, so the spaces are for the reader.
    return QByteArray::fromHex(QByteArray(text));
}

inline std::string toHex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

inline QString qs(const char *text)
{
    return QString::fromLatin1(text);
}

// GoogleTest finds PrintTo through the argument's namespace, so these must stand in Qt's own,
// which a Qt build may set.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '[' << toHex(bytes) << ']';
}
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

#endif
