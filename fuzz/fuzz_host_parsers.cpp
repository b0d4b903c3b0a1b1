// Fuzz target: qx768-poll's parsers of what a user types. Arbitrary text
// goes to the tag-file reader, to -v, --write and --read-once and to the
// whole command line; none may crash, and whatever they accept keeps to the
// areas' limits. The value formats must round-trip: values shown in a format
// and typed back give the same bytes (a float: show the same; NaN and the
// infinities, which are never typed into a PLC, aside), and typed values
// accepted once are shown and accepted again as the same.
#include "cli/options.h"
#include "address/value_format.h"
#include "cli/variables.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace host;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "host parsers: %s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

class Input {
public:
    Input(const std::uint8_t *d, std::size_t n) : data(d), size(n) {}
    bool empty() const { return at >= size; }
    int byte() { return at < size ? data[at++] : 0; }
    // Text of up to `max` characters, mostly of the characters the syntax uses.
    QString text(int max)
    {
        static const char alphabet[] = "0123456789:@=,.-+ \t#xXabcdefABCDEFuihnrv/ms";
        const int n = byte() % (max + 1);
        QString t;
        for (int i = 0; i < n; ++i) {
            const int c = byte();
            t.append(c < 200 ? QChar::fromLatin1(alphabet[c % (sizeof alphabet - 1)]) : QChar(c < 250 ? c : 0x2212));
        }
        return t;
    }

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

const char *const kFormats[] = {"bit", "u16", "i16", "hex", "i32", "f32", "i32-cdab", "f32-badc", "f32-dcba",
                                "i32-abcd", "u16-cdab", "f33", ""};

void checkVariable(const Variable &v, const QString &source)
{
    QString error;
    if (v.count < 1 || !checkAreaRange(v.area, v.address, v.elements(), error))
        fail("a variable beyond its area was accepted", source);
}

void roundTrip(Input &in)
{
    ValueFormat format;
    if (!parseFormat(QString::fromLatin1(kFormats[in.byte() % (sizeof kFormats / sizeof *kFormats)]), format))
        return;
    const bool bits = format.kind == Kind::Bit;
    const int values = 1 + in.byte() % 8;
    const int bytesPerValue = bits ? 1 : 2 * format.wordsPerValue();
    QByteArray bytes;
    for (int i = 0; i < values * bytesPerValue; ++i)
        bytes.append(static_cast<char>(bits ? in.byte() % 2 : in.byte()));
    const QStringList shown = formatValues(format, bytes, values);
    // A NaN or an infinity is shown as such but never typed into a PLC: the
    // formats refuse them on purpose, so such values are left out here.
    const QString joined = shown.join(QLatin1Char(' '));
    if ((format.kind == Kind::F32 || format.kind == Kind::F64) &&
        (joined.contains(QStringLiteral("nan"), Qt::CaseInsensitive) ||
         joined.contains(QStringLiteral("inf"), Qt::CaseInsensitive)))
        return;
    QByteArray typed;
    QString error;
    if (!encodeValues(format, shown, typed, error))
        fail("a value shown is refused when typed back", shown.join(QLatin1Char(' ')) + QLatin1String(" / ") + error);
    // A float is shown in the shortest text that reads back as the same
    // bits, so every format gives its bytes back.
    const bool same = typed == bytes;
    if (!same)
        fail("a value shown and typed back changed", format.name() + QLatin1Char(' ') + shown.join(QLatin1Char(' ')));

    // Typed text accepted once is stable.
    QStringList texts;
    for (int i = 0, n = 1 + in.byte() % 4; i < n; ++i)
        texts.append(in.text(12));
    QByteArray first;
    if (!encodeValues(format, texts, first, error))
        return;
    const QStringList again = formatValues(format, first, texts.size());
    QByteArray second;
    if (!encodeValues(format, again, second, error))
        fail("typed values shown are refused when typed again", texts.join(QLatin1Char(' ')));
    const bool stable = format.kind == Kind::F32 ? formatValues(format, second, texts.size()) == again : second == first;
    if (!stable)
        fail("typed values do not show the same again", texts.join(QLatin1Char(' ')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    for (int step = 0; step < 16 && !in.empty(); ++step) {
        QString error;
        switch (in.byte() % 6) {
        case 0: {
            const QString option = in.text(40);
            Variable v;
            if (parseVariableOption(option, in.byte() % 2 == 0, v, error))
                checkVariable(v, option);
            break;
        }
        case 1: {
            const QString option = in.text(60);
            WriteOption w;
            if (parseWriteOption(option, in.byte() % 2 == 0, w, error) && w.values.isEmpty())
                fail("a write without values was accepted", option);
            break;
        }
        case 2: {
            const QString line = in.text(60);
            Variable v;
            if (parseTagFields(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), in.byte() % 2 == 0, v, error))
                checkVariable(v, line);
            break;
        }
        case 3: {
            static QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("tags.txt"));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                break;
            const QString text = in.text(200).replace(QLatin1Char('/'), QLatin1Char('\n'));
            f.write(text.toUtf8());
            f.close();
            QList<Variable> vars;
            if (readTagFile(path, in.byte() % 2 == 0, vars, error))
                for (const Variable &v : vars)
                    checkVariable(v, text);
            break;
        }
        case 4: {
            // A whole command line, from the options that take text; no
            // option that opens a file or a line.
            static const char *const names[] = {"-v", "--write", "--read-once", "-a", "--retries", "--block",
                                                  "--tag", "-l", "-o", "--char-timeout", "-b", "-P", "-d", "-s",
                                                  "--multi-station", "--record-framing", "--once", "--json", "-0", "-t",
                                                "-r", "-c"};
            QStringList arguments;
            for (int i = 0, n = in.byte() % 6; i < n; ++i) {
                arguments.append(QString::fromLatin1(names[in.byte() % (sizeof names / sizeof *names)]));
                arguments.append(in.text(24));
            }
            PollOptions options;
            int status = 0;
            if (parsePollOptions(QStringList{QStringLiteral("qx768-poll")} + arguments, options, error, status)) {
                for (const Variable &v : options.variables)
                    checkVariable(v, arguments.join(QLatin1Char(' ')));
                for (const Variable &v : options.readOnce)
                    checkVariable(v, arguments.join(QLatin1Char(' ')));
            }
            break;
        }
        default: roundTrip(in); break;
        }
    }
    return 0;
}
