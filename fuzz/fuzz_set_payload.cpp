// Fuzz target: what a broker hands qx768-poll. Arbitrary bytes go to the
// parser of PREFIX/NAME/set payloads in every format, and arbitrary names
// become topic levels. Nothing may crash; a payload accepted is a value of
// its format, within its range (a bit is 0 or 1); a topic level holds no
// wildcard, separator or NUL, and reads back as the name it came from.
#include "northbound/mqtt_messages.h"
#include "northbound/set_payload.h"
#include "address/value_format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace host;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "set payload: %s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

QString unescaped(const QString &level)
{
    QString out;
    for (int i = 0; i < level.size(); ++i) {
        if (level.at(i) == QLatin1Char('%')) {
            if (i + 2 >= level.size())
                fail("a cut escape in a topic level", level);
            bool ok = false;
            const int c = level.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok)
                fail("a stray % in a topic level", level);
            out += QChar(c);
            i += 2;
        } else {
            out += level.at(i);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    static const char *const formats[] = {"bit", "u16", "i16", "hex", "i32", "u32", "f32", "i64", "u64", "f64", "f32-cdab", "i64-dcba"};
    const char *name = formats[data[0] % (sizeof formats / sizeof *formats)];
    ValueFormat format;
    if (!parseFormat(QString::fromLatin1(name), format))
        fail("format", QString::fromLatin1(name));
    const bool bit = format.kind == Kind::Bit;
    const QByteArray payload(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));

    QString value, error;
    if (northbound::parseSetPayload(payload, format, bit, value, error)) {
        if (bit) {
            if (value != QLatin1String("0") && value != QLatin1String("1"))
                fail("a bit that is not 0 or 1", value);
        } else {
            QByteArray bytes;
            QString message;
            if (!encodeValues(format, {value}, bytes, message))
                fail("accepted, but not a value of its format", value);
            if (bytes.size() != 2 * format.wordsPerValue())
                fail("accepted, but not one value", value);
        }
    } else if (error.isEmpty()) {
        fail("refused without a reason", QString::fromUtf8(payload));
    }

    const QString text = QString::fromUtf8(payload);
    const QString level = northbound::topicLevel(text);
    for (const QChar c : level)
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char('/') || c.unicode() == 0)
            fail("a wildcard, separator or NUL in a topic level", level);
    if (level.startsWith(QLatin1Char('$')))
        fail("a topic level the broker keeps for itself", level);
    if (!text.isEmpty() && unescaped(level) != text)
        fail("a topic level that does not read back as its name", level);
    return 0;
}
