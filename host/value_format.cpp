/*
 * Converts between typed or shown text and the driver's bytes. One-word values and bits are
 * handled in place. A 32-bit value takes a middle step through its four bytes in wire order:
 * wireBytes and join32 read it, split32 writes it, and orderPositions says which wire byte holds
 * which byte of the value. parseFormat checks the order once, and the conversions rely on that.
 */
#include "value_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Byte positions (0..3, register bytes in wire order: hi0 lo0 hi1 lo1) that
// hold the value's bytes a, b, c, d.
bool orderPositions(const QString &order, int positions[4])
{
    // Sorting shows whether each of a to d occurs exactly once: "abca" fails.
    QString sorted = order;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != QLatin1String("abcd"))
        return false;
    // For "cdab" this gives 2, 3, 0, 1: byte a lies at position 2, byte c at position 0.
    for (int i = 0; i < 4; ++i)
        positions[order.at(i).toLatin1() - 'a'] = i;
    return true;
}

// Wire-order bytes of word pair k from the driver's low-byte-first words.
void wireBytes(const QByteArray &bytes, int k, unsigned char out[4])
{
    // Bytes beyond the end read as 0, so short data still gives a full value.
    const auto at = [&](int i) { return i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0; };
    out[0] = at(4 * k + 1);
    out[1] = at(4 * k);
    out[2] = at(4 * k + 3);
    out[3] = at(4 * k + 2);
}

// With order cdab, the wire bytes 56 78 12 34 join to 0x12345678. The order must already be a
// permutation of abcd, as the default and those parseFormat accepts are; otherwise pos stays
// unset.
quint32 join32(const ValueFormat &f, const unsigned char wire[4])
{
    int pos[4];
    orderPositions(f.order, pos);
    return static_cast<quint32>(wire[pos[0]]) << 24 | static_cast<quint32>(wire[pos[1]]) << 16 |
           static_cast<quint32>(wire[pos[2]]) << 8 | wire[pos[3]];
}

void split32(const ValueFormat &f, quint32 v, QByteArray &bytes)
{
    int pos[4];
    orderPositions(f.order, pos);
    unsigned char wire[4];
    // 0x12345678 in order abcd lies as 12 34 56 78 on the wire and is appended as 34 12 78 56.
    wire[pos[0]] = static_cast<unsigned char>(v >> 24);
    wire[pos[1]] = static_cast<unsigned char>(v >> 16);
    wire[pos[2]] = static_cast<unsigned char>(v >> 8);
    wire[pos[3]] = static_cast<unsigned char>(v);
    // Back to the driver's low-byte-first words.
    bytes.append(static_cast<char>(wire[1])).append(static_cast<char>(wire[0]));
    bytes.append(static_cast<char>(wire[3])).append(static_cast<char>(wire[2]));
}

} // namespace

QString ValueFormat::name() const
{
    // Indexed by kind, so the names must keep the order of the enum.
    static const char *names[] = {"bit", "u16", "i16", "hex", "i32", "f32"};
    QString n = QString::fromLatin1(names[static_cast<int>(kind)]);
    if (wordsPerValue() == 2 && order != QLatin1String("abcd"))
        n += QLatin1Char('-') + order;
    return n;
}

bool parseFormat(const QString &text, ValueFormat &f)
{
    const QStringList parts = text.toLower().split(QLatin1Char('-'));
    const QString base = parts.value(0);
    static const struct {
        const char *name;
        Kind kind;
    } kinds[] = {{"bit", Kind::Bit}, {"u16", Kind::U16}, {"i16", Kind::I16},
                 {"hex", Kind::Hex}, {"i32", Kind::I32}, {"f32", Kind::F32}};
    bool found = false;
    for (const auto &k : kinds)
        if (base == QLatin1String(k.name)) {
            // Set before the order is checked, because wordsPerValue reads it; a failed parse may
            // leave it changed.
            f.kind = k.kind;
            found = true;
        }
    if (!found || parts.size() > 2)
        return false;
    f.order = QStringLiteral("abcd");
    if (parts.size() == 2) {
        int pos[4];
        // Refuses an order on a one-word format, such as "u16-cdab".
        if (f.wordsPerValue() != 2 || !orderPositions(parts.at(1), pos))
            return false;
        f.order = parts.at(1);
    }
    return true;
}

QStringList formatValues(const ValueFormat &f, const QByteArray &bytes, int values)
{
    QStringList out;
    for (int k = 0; k < values; ++k) {
        if (f.kind == Kind::Bit) {
            out << QString::number(k < bytes.size() ? static_cast<unsigned char>(bytes.at(k)) : 0);
            continue;
        }
        if (f.wordsPerValue() == 1) {
            const auto lo = 2 * k < bytes.size() ? static_cast<unsigned char>(bytes.at(2 * k)) : 0;
            const auto hi = 2 * k + 1 < bytes.size() ? static_cast<unsigned char>(bytes.at(2 * k + 1)) : 0;
            // Bytes 34 12 make 0x1234. The word FFFF shows as 65535, -1 or 0xFFFF, depending on
            // the kind.
            const auto w = static_cast<quint16>(hi << 8 | lo);
            if (f.kind == Kind::U16)
                out << QString::number(w);
            else if (f.kind == Kind::I16)
                out << QString::number(static_cast<qint16>(w));
            else
                out << QLatin1String("0x") + QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0')).toUpper();
            continue;
        }
        unsigned char wire[4];
        wireBytes(bytes, k, wire);
        const quint32 v = join32(f, wire);
        if (f.kind == Kind::I32) {
            out << QString::number(static_cast<qint32>(v));
        } else {
            float x;
            // Copies the bits; a cast would convert the integer's value instead.
            std::memcpy(&x, &v, sizeof x);
            out << QString::number(static_cast<double>(x), 'g', 7);
        }
    }
    return out;
}

// Stops at the first bad text. bytes then holds the values before it and the bad one's bytes too,
// so it is to be used only on true.
bool encodeValues(const ValueFormat &f, const QStringList &texts, QByteArray &bytes, QString &error)
{
    bytes.clear();
    for (const QString &raw : texts) {
        const QString t = raw.trimmed();
        bool ok = false;
        switch (f.kind) {
        case Kind::Bit: {
            const uint v = t.toUInt(&ok);
            ok = ok && v <= 1;
            bytes.append(static_cast<char>(v));
            break;
        }
        case Kind::U16:
        case Kind::I16:
        case Kind::Hex: {
            qlonglong v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                 : t.toLongLong(&ok, 10);
            // One range for the three kinds, signed and unsigned together: -1 and 65535 both give
            // FF FF.
            ok = ok && v >= -32768 && v <= 65535;
            const auto w = static_cast<quint16>(v);
            bytes.append(static_cast<char>(w & 0xFF)).append(static_cast<char>(w >> 8));
            break;
        }
        case Kind::I32: {
            const qlonglong v = t.toLongLong(&ok, 10);
            // Likewise, -1 and 4294967295 give the same 32 bits.
            ok = ok && v >= -2147483648LL && v <= 4294967295LL;
            split32(f, static_cast<quint32>(v), bytes);
            break;
        }
        case Kind::F32: {
            const double d = t.toDouble(&ok);
            const float x = static_cast<float>(d);
            // Refuses nan and inf, and texts such as 1e39 that fit a double but overflow a float
            // to infinity.
            ok = ok && std::isfinite(x);
            quint32 v;
            std::memcpy(&v, &x, sizeof v);
            split32(f, v, bytes);
            break;
        }
        }
        if (!ok) {
            error = QStringLiteral("'%1' is not a %2 value").arg(t, f.name());
            return false;
        }
    }
    return true;
}
