/*
 * Converts values between the driver's bytes and their texts, as a ValueFormat says. parseFormat
 * reads a format's name; formatValues joins each value's bytes into one 64-bit number and then
 * reads it as its kind, and encodeValues goes the other way. Both directions place bytes through
 * wirePosition, so a value written in some word order reads back the same in that order. Bits
 * stand apart: they take a whole byte each and skip the word handling.
 */
#include "present/value_format.h"

#include <QLocale>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Names and sizes come from this table alone. A new kind needs a row here and a case in both
// formatValues and encodeValues; without the row it has no name and counts as one word.
const struct {
    const char *name;
    Kind kind;
    int words;
} kKinds[] = {{"bit", Kind::Bit, 1}, {"u16", Kind::U16, 1}, {"i16", Kind::I16, 1}, {"hex", Kind::Hex, 1},
              {"i32", Kind::I32, 2}, {"f32", Kind::F32, 2}, {"u32", Kind::U32, 2}, {"i64", Kind::I64, 4},
              {"u64", Kind::U64, 4}, {"f64", Kind::F64, 4}};

// The four word orders: whether the words run low word first, and whether
// the two bytes of each word are swapped.
const struct {
    const char *name;
    bool lowWordFirst;
    bool bytesSwapped;
} kOrders[] = {{"abcd", false, false}, {"cdab", true, false}, {"badc", false, true}, {"dcba", true, true}};

// The results are left alone when the order is unknown; wirePosition counts on that and then reads
// as abcd.
bool findOrder(const QString &order, bool &lowWordFirst, bool &bytesSwapped)
{
    for (const auto &o : kOrders)
        if (order == QLatin1String(o.name)) {
            lowWordFirst = o.lowWordFirst;
            bytesSwapped = o.bytesSwapped;
            return true;
        }
    return false;
}

// Position in the registers' wire bytes (first register's high byte first)
// of byte k of a value of `words` words, k = 0 the most significant.
int wirePosition(const ValueFormat &f, int words, int k)
{
    bool lowWordFirst = false;
    bool bytesSwapped = false;
    findOrder(f.order, lowWordFirst, bytesSwapped);
    // For two words, k = 0 to 3 gives 2, 3, 0, 1 with cdab, 1, 0, 3, 2 with badc and 3, 2, 1, 0
    // with dcba.
    const int word = lowWordFirst ? words - 1 - k / 2 : k / 2;
    const int byte = bytesSwapped ? 1 - k % 2 : k % 2;
    return 2 * word + byte;
}

// Value k of `words` words from the driver's low-byte-first words; bytes
// the array does not hold count as 0.
quint64 joinValue(const ValueFormat &f, int words, const QByteArray &bytes, int k)
{
    // Built from the most significant byte down: the held bytes 34 12 of a u16 give 0x12, then
    // 0x1234.
    quint64 v = 0;
    for (int i = 0; i < 2 * words; ++i) {
        const int wire = wirePosition(f, words, i);
        // Wire byte 2w is the high byte of word w, held at 2w + 1.
        const int at = 2 * words * k + (wire ^ 1);
        const quint64 b = at < bytes.size() ? static_cast<unsigned char>(bytes.at(at)) : 0;
        v = v << 8 | b;
    }
    return v;
}

// The reverse of joinValue. For two words the shifts are 24, 16, 8 and 0; bits of `v` above the
// value's size are dropped.
void appendValue(const ValueFormat &f, int words, quint64 v, QByteArray &bytes)
{
    const int start = bytes.size();
    bytes.resize(start + 2 * words);
    for (int i = 0; i < 2 * words; ++i) {
        const int wire = wirePosition(f, words, i);
        bytes[start + (wire ^ 1)] = static_cast<char>(v >> (8 * (2 * words - 1 - i)));
    }
}

bool parseInteger(const QString &t, bool isSigned, int bits, quint64 &out)
{
    bool ok = false;
    // Hexadecimal gives the raw bits, for a signed kind too: sixteen F digits are -1 as an i64.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const quint64 v = t.mid(2).toULongLong(&ok, 16);
        // The test for fewer than 64 bits has to come first, as shifting a 64-bit number by 64 is
        // undefined.
        if (!ok || (bits < 64 && v >> bits != 0))
            return false;
        out = v;
        return true;
    }
    if (isSigned) {
        const qint64 v = t.toLongLong(&ok, 10);
        if (!ok || (bits < 64 && (v < -(qint64(1) << (bits - 1)) || v >= (qint64(1) << (bits - 1)))))
            return false;
        out = static_cast<quint64>(v);
        return true;
    }
    if (t.startsWith(QLatin1Char('-')))
        return false;
    const quint64 v = t.toULongLong(&ok, 10);
    if (!ok || (bits < 64 && v >> bits != 0))
        return false;
    out = v;
    return true;
}

} // namespace

int ValueFormat::wordsPerValue() const
{
    for (const auto &k : kKinds)
        if (k.kind == kind)
            return k.words;
    return 1;
}

QString ValueFormat::name() const
{
    QString n;
    for (const auto &k : kKinds)
        if (k.kind == kind)
            n = QString::fromLatin1(k.name);
    // The usual order is left out, so "f32-abcd" is shown as "f32"; parseFormat reads both alike.
    if (wordsPerValue() > 1 && order != QLatin1String("abcd"))
        n += QLatin1Char('-') + order;
    return n;
}

// On false `f` may already have been changed, so the caller should not go on using it. An order is
// taken only for kinds of several words: "f32-cdab" is read, "u16-cdab" refused.
bool parseFormat(const QString &text, ValueFormat &f)
{
    const QStringList parts = text.toLower().split(QLatin1Char('-'));
    const QString base = parts.value(0);
    bool found = false;
    for (const auto &k : kKinds)
        if (base == QLatin1String(k.name)) {
            f.kind = k.kind;
            found = true;
        }
    if (!found || parts.size() > 2)
        return false;
    f.order = QStringLiteral("abcd");
    if (parts.size() == 2) {
        bool lowWordFirst = false;
        bool bytesSwapped = false;
        if (f.wordsPerValue() == 1 || !findOrder(parts.at(1), lowWordFirst, bytesSwapped))
            return false;
        f.order = parts.at(1);
    }
    return true;
}

// Gives exactly `values` texts even when the bytes run short, with 0 for what is not there.
QStringList formatValues(const ValueFormat &f, const QByteArray &bytes, int values)
{
    QStringList out;
    const int words = f.wordsPerValue();
    for (int k = 0; k < values; ++k) {
        if (f.kind == Kind::Bit) {
            out << QString::number(k < bytes.size() ? static_cast<unsigned char>(bytes.at(k)) : 0);
            continue;
        }
        const quint64 v = joinValue(f, words, bytes, k);
        switch (f.kind) {
        case Kind::Bit:
        case Kind::U16:
        case Kind::U32:
        case Kind::U64:
            out << QString::number(v);
            break;
        case Kind::I16:
            // The cast takes the low 16 bits as signed: 65535 shows as -1.
            out << QString::number(static_cast<qint16>(v));
            break;
        case Kind::Hex:
            // The prefix is added after the digits are put in capitals, so 255 shows as 0x00FF
            // with a small x.
            out << QLatin1String("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
            break;
        case Kind::I32:
            out << QString::number(static_cast<qint32>(v));
            break;
        case Kind::I64:
            out << QString::number(static_cast<qint64>(v));
            break;
        case Kind::F32: {
            const auto bits = static_cast<quint32>(v);
            float x;
            std::memcpy(&x, &bits, sizeof x);
            // Seven digits hide what widening to a double brings out: 0.1 stays 0.1, not
            // 0.1000000015.
            out << QString::number(static_cast<double>(x), 'g', 7);
            break;
        }
        case Kind::F64: {
            double x;
            std::memcpy(&x, &v, sizeof x);
            // The shortest text that reads back as the same double.
            out << QString::number(x, 'g', QLocale::FloatingPointShortest);
            break;
        }
        }
    }
    return out;
}

// All texts have to be valid: the first wrong one ends the work with `error` set, and `bytes` then
// holds only part of the values and is of use only after true.
bool encodeValues(const ValueFormat &f, const QStringList &texts, QByteArray &bytes, QString &error)
{
    bytes.clear();
    const int words = f.wordsPerValue();
    for (const QString &raw : texts) {
        const QString t = raw.trimmed();
        bool ok = false;
        quint64 v = 0;
        switch (f.kind) {
        case Kind::Bit: {
            const uint b = t.toUInt(&ok);
            ok = ok && b <= 1;
            // Appended before the check below, which still refuses the whole list for a 2.
            bytes.append(static_cast<char>(b));
            break;
        }
        case Kind::U16:
        case Kind::I16:
        case Kind::Hex: {
            qlonglong w = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                 : t.toLongLong(&ok, 10);
            // The three kinds share the signed and the unsigned range, so -1 and 65535 both store
            // FFFF.
            ok = ok && w >= -32768 && w <= 65535;
            v = static_cast<quint16>(w);
            break;
        }
        case Kind::I32: {
            // Kept lenient as it always was: any value that fits 32 bits,
            // signed or not.
            const qlonglong w = t.toLongLong(&ok, 10);
            ok = ok && w >= -2147483648LL && w <= 4294967295LL;
            v = static_cast<quint32>(w);
            break;
        }
        case Kind::U32:
            ok = parseInteger(t, false, 32, v);
            break;
        case Kind::I64:
            ok = parseInteger(t, true, 64, v);
            break;
        case Kind::U64:
            ok = parseInteger(t, false, 64, v);
            break;
        case Kind::F32: {
            const float x = static_cast<float>(t.toDouble(&ok));
            // Checked after the narrowing: "1e39" is finite as a double but not as a float. Texts
            // for infinity and NaN are refused here too.
            ok = ok && std::isfinite(x);
            quint32 b;
            std::memcpy(&b, &x, sizeof b);
            v = b;
            break;
        }
        case Kind::F64: {
            const double x = t.toDouble(&ok);
            ok = ok && std::isfinite(x);
            std::memcpy(&v, &x, sizeof v);
            break;
        }
        }
        if (!ok) {
            error = QStringLiteral("'%1' is not a %2 value").arg(t, f.name());
            return false;
        }
        if (f.kind != Kind::Bit)
            appendValue(f, words, v, bytes);
    }
    return true;
}
