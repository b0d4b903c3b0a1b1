#include "address/value_format.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace host {

namespace {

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
    const int word = lowWordFirst ? words - 1 - k / 2 : k / 2;
    const int byte = bytesSwapped ? 1 - k % 2 : k % 2;
    return 2 * word + byte;
}

// Value k of `words` words from the driver's low-byte-first words; bytes
// the array does not hold count as 0.
quint64 joinValue(const ValueFormat &f, int words, const QByteArray &bytes, int k)
{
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
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const quint64 v = t.mid(2).toULongLong(&ok, 16);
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
    // The plain names made once: a table of thousands of rows asks for one
    // a row.
    static const QStringList plain = [] {
        QStringList names;
        for (const auto &k : kKinds)
            names << QString::fromLatin1(k.name);
        return names;
    }();
    QString n;
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i)
        if (kKinds[i].kind == kind)
            n = plain.at(static_cast<int>(i));
    if (wordsPerValue() > 1 && order != QLatin1String("abcd"))
        n += QLatin1Char('-') + order;
    return n;
}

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

namespace {

// The shortest text that reads back (as a value typed is read: a double,
// then rounded to float) as the same float; nine digits always do.
// Qt writes negative zero as "0", which types back as another value.
const QString &negativeZeroText()
{
    static const QString text = QStringLiteral("-0");
    return text;
}

bool isNegativeZero(double x) { return x == 0 && std::signbit(x); }

QString shortestFloatText(float x)
{
    if (isNegativeZero(x))
        return negativeZeroText();
    constexpr int kMostDigits = 9;
    for (int digits = 1; digits < kMostDigits; ++digits) {
        const QString text = QString::number(static_cast<double>(x), 'g', digits);
        if (static_cast<float>(text.toDouble()) == x)
            return text;
    }
    return QString::number(static_cast<double>(x), 'g', kMostDigits);
}

} // namespace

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
            out << QString::number(static_cast<qint16>(v));
            break;
        case Kind::Hex:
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
            out << shortestFloatText(x);
            break;
        }
        case Kind::F64: {
            double x;
            std::memcpy(&x, &v, sizeof x);
            // The shortest text that reads back as the same double.
            out << (isNegativeZero(x) ? negativeZeroText() : QString::number(x, 'g', QLocale::FloatingPointShortest));
            break;
        }
        }
    }
    return out;
}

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
            bytes.append(static_cast<char>(b));
            break;
        }
        case Kind::U16:
        case Kind::I16:
        case Kind::Hex: {
            qlonglong w = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                 : t.toLongLong(&ok, 10);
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

namespace {

constexpr qint64 kExactInJson = qint64(1) << 53; // integers a JSON reader's double holds exactly

} // namespace

namespace {

// Writes the decimal digits of v ending at `end`; returns where they start.
char *integerText(qint64 v, char *end)
{
    char *p = end;
    const bool negative = v < 0;
    quint64 u = negative ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative)
        *--p = '-';
    return p;
}

// Characters gathered on the stack and appended to the array in runs, so
// that a value costs no call into the array of its own.
class Chars {
public:
    explicit Chars(QByteArray &to) : out(to) {}
    ~Chars() { out.append(buffer, used); }
    Chars(const Chars &) = delete;
    Chars &operator=(const Chars &) = delete;
    void put(char c)
    {
        room(1);
        buffer[used++] = c;
    }
    void put(const char *text, int n)
    {
        room(n);
        std::memcpy(buffer + used, text, static_cast<size_t>(n));
        used += n;
    }
    void integer(qint64 v)
    {
        char text[24];
        char *end = text + sizeof text;
        const char *p = integerText(v, end);
        put(p, static_cast<int>(end - p));
    }

private:
    void room(int n)
    {
        if (used + n > static_cast<int>(sizeof buffer)) {
            out.append(buffer, used);
            used = 0;
        }
    }
    QByteArray &out;
    char buffer[2048];
    int used = 0;
};

} // namespace

void appendJsonInteger(qint64 v, QByteArray &out)
{
    char text[24];
    char *end = text + sizeof text;
    const char *p = integerText(v, end);
    out.append(p, static_cast<int>(end - p));
}

namespace {

// A number as JSON writes it: an integer when it is one (and exact), else
// the shortest text that reads back as the same double; no JSON number
// exists for NaN and the infinities.
void appendNumber(double d, QByteArray &out)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    if (isNegativeZero(d)) {
        out += "-0";
        return;
    }
    if (d == std::floor(d) && std::fabs(d) <= static_cast<double>(kExactInJson)) {
        appendJsonInteger(static_cast<qint64>(d), out);
        return;
    }
    out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void appendString(const QString &text, QByteArray &out)
{
    out += '"';
    out += text.toUtf8();
    out += '"';
}

} // namespace

void appendJsonValues(const ValueFormat &f, const QByteArray &bytes, int values, QByteArray &out)
{
    const int words = f.wordsPerValue();
    const auto byteAt = [&bytes](int i) { return i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0u; };
    Chars chars(out);
    // The common case, plain words all there, without a look at the format
    // per value.
    if (f.kind == Kind::U16 && bytes.size() >= 2 * values) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
        for (int k = 0; k < values; ++k) {
            if (k > 0)
                chars.put(',');
            chars.integer(p[2 * k] | p[2 * k + 1] << 8);
        }
        return;
    }
    for (int k = 0; k < values; ++k) {
        if (k > 0)
            chars.put(',');
        if (f.kind == Kind::Bit) {
            chars.integer(byteAt(k));
            continue;
        }
        // One word has no order to apply: low byte first, as the driver gives it.
        const quint64 v = words == 1 ? (byteAt(2 * k) | byteAt(2 * k + 1) << 8) : joinValue(f, words, bytes, k);
        char text[32];
        switch (f.kind) {
        case Kind::Bit:
        case Kind::U16:
        case Kind::U32:
            chars.integer(static_cast<qint64>(v));
            break;
        case Kind::I16:
            chars.integer(static_cast<qint16>(v));
            break;
        case Kind::I32:
            chars.integer(static_cast<qint32>(v));
            break;
        case Kind::U64:
            if (v <= static_cast<quint64>(kExactInJson)) {
                chars.integer(static_cast<qint64>(v));
            } else {
                const int n = std::snprintf(text, sizeof text, "\"%llu\"", static_cast<unsigned long long>(v));
                chars.put(text, n);
            }
            break;
        case Kind::I64: {
            const auto i = static_cast<qint64>(v);
            if (i >= -kExactInJson && i <= kExactInJson) {
                chars.integer(i);
            } else {
                const int n = std::snprintf(text, sizeof text, "\"%lld\"", static_cast<long long>(i));
                chars.put(text, n);
            }
            break;
        }
        case Kind::Hex: {
            const int n = std::snprintf(text, sizeof text, "\"0x%04llX\"", static_cast<unsigned long long>(v));
            chars.put(text, n);
            break;
        }
        case Kind::F32: {
            const auto bits = static_cast<quint32>(v);
            float x;
            std::memcpy(&x, &bits, sizeof x);
            // As shown: the shortest text that reads back as the same
            // float (nine digits always do), without a text of Qt's.
            for (int digits = 1; digits <= 9; ++digits) {
                std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(x));
                if (static_cast<float>(std::strtod(text, nullptr)) == x)
                    break;
            }
            QByteArray number;
            appendNumber(std::strtod(text, nullptr), number);
            chars.put(number.constData(), number.size());
            break;
        }
        case Kind::F64: {
            double x;
            std::memcpy(&x, &v, sizeof x);
            QByteArray number;
            appendNumber(x, number);
            chars.put(number.constData(), number.size());
            break;
        }
        }
    }
}

void appendJsonValue(const ValueFormat &f, const QString &text, QByteArray &out)
{
    if (f.kind == Kind::Hex) {
        appendString(text, out);
        return;
    }
    bool ok = false;
    if (f.kind == Kind::I64 || f.kind == Kind::U64) {
        // Beyond what a JSON number (a double) holds exactly it stays text,
        // so that no reader sees a rounded value.
        const qint64 v = text.toLongLong(&ok);
        if (ok && v >= -kExactInJson && v <= kExactInJson)
            appendJsonInteger(v, out);
        else
            appendString(text, out);
        return;
    }
    const double v = text.toDouble(&ok);
    if (ok)
        appendNumber(v, out);
    else
        appendString(text, out);
}

void appendJsonString(const QString &text, QByteArray &out)
{
    out += '"';
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", u);
            out += e;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
}

double valueNumber(const ValueFormat &f, const QString &text)
{
    bool ok = false;
    double v = 0;
    if (f.kind == Kind::Hex)
        v = static_cast<double>(text.mid(2).toUInt(&ok, 16));
    else
        v = text.toDouble(&ok);
    return ok ? v : NAN;
}

} // namespace host
