// Fuzz target: qx768-poll's parsers of what a user types. Arbitrary text
// goes to the tag-file reader, to -v, --write and --read-once and to the
// whole command line; none may crash, and whatever they accept keeps to the
// areas' limits. The value formats must round-trip: values shown in a format
// and typed back give the same bytes (a float: show the same; NaN and the
// infinities, which are never typed into a PLC, aside; a text, a field of
// bits and a bad BCD value show less than their bytes, so they must show
// the same again instead), and typed values accepted once are shown and
// accepted again as the same. A register map made of arbitrary rows keeps
// to the areas' limits, and what is accepted is written and read back as
// the same variables.
#include "cli/options.h"
#include "cli/register_map.h"
#include "address/value_format.h"
#include "cli/variables.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

const char *const kFormats[] = {"bit",      "u16",         "i16",         "hex",   "i32",       "f32",
                                "i32-cdab", "f32-badc",    "f32-dcba",    "i32-abcd", "u16-cdab", "f33",
                                "bcd16",    "bcd32-cdab",  "str3",        "str2-badc", "bits-0x0F00", "bits-0x0008",
                                "u64-dcba", ""};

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
    const bool badBcd = std::any_of(shown.begin(), shown.end(), [](const QString &t) { return isBadValueText(t); });
    QByteArray typed;
    QString error;
    if (!badBcd && !encodeValues(format, shown, typed, error))
        fail("a value shown is refused when typed back", shown.join(QLatin1Char(' ')) + QLatin1String(" / ") + error);
    // A float is shown in the shortest text that reads back as the same
    // bits, so every format gives its bytes back; those that show less of
    // them show the same again.
    const bool lossy = format.kind == Kind::Str || format.kind == Kind::Bits;
    const bool same = badBcd || (lossy ? formatValues(format, typed, values) == shown : typed == bytes);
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
    // A float and a text (its trailing spaces trimmed) are stable as shown.
    const bool stable = format.kind == Kind::F32 || lossy ? formatValues(format, second, texts.size()) == again
                                                          : second == first;
    if (!stable)
        fail("typed values do not show the same again", texts.join(QLatin1Char(' ')));
}

// A map of a header of some of the columns (mostly with a name and a
// location) and rows of fields, mostly of the kind their column takes.
void registerMap(Input &in)
{
    static const struct {
        const char *name;
        const char *fields[5];
    } columns[] = {
        {"name", {"a", "b c", "\"x,y\"", "", "#"}},       {"station", {"", "1", "3", "300", "x"}},
        {"table", {"hr", "ir", "coil", "di", ""}},         {"reference", {"1", "10.3", "101", "9000", "0"}},
        {"area", {"7", "2", "5", "12", ""}},               {"address", {"1", "5", "513", "0", ""}},
        {"count", {"", "1", "3", "0", "9000"}},            {"type", {"", "u16", "str4", "bits", "bcd32"}},
        {"order", {"", "cdab", "badc", "dcba", "x"}},      {"mask", {"", "0x0F00", "0x0008", "0", "0x10000"}},
        {"scale", {"", "0.1", "0", "x", "1e300"}},         {"offset", {"", "-40", "0.5", "inf", "1"}},
        {"unit", {"", "\xC2\xB0" "C", "\"a,b\"", "m3/h", " "}}, {"writable", {"", "yes", "no", "maybe", "1"}},
        {"description", {"", "\"say \"\"hi\"\"\"", "plain", "\"two\nlines\"", "  edge  "}},
    };
    constexpr int kColumns = sizeof columns / sizeof *columns;
    std::vector<int> header;
    if (in.byte() % 4 != 0)
        header = {0, 2, 3};
    for (int i = 0, n = in.byte() % 6; i < n; ++i)
        header.push_back(in.byte() % kColumns);
    QByteArray text;
    for (size_t i = 0; i < header.size(); ++i)
        text += QByteArray(i > 0 ? "," : "") + columns[header[i]].name;
    for (int row = 0, rows = 1 + in.byte() % 5; row < rows; ++row) {
        text += '\n';
        const int fields = in.byte() % 8 == 0 ? in.byte() % (static_cast<int>(header.size()) + 2)
                                                : static_cast<int>(header.size());
        for (int i = 0; i < fields; ++i) {
            if (i > 0)
                text += ',';
            const int pick = in.byte();
            const int column = i < static_cast<int>(header.size()) ? header[static_cast<size_t>(i)] : 0;
            text += pick < 224 ? QByteArray(columns[column].fields[pick % 5]) : in.text(8).toUtf8();
        }
    }
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.csv"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(text);
    f.close();
    const bool zeroBased = in.byte() % 2 == 0;
    QList<Variable> vars;
    QString error;
    if (!readRegisterMap(path, zeroBased, vars, error))
        return;
    for (const Variable &v : vars)
        checkVariable(v, QString::fromUtf8(text));
    QFile back(path);
    if (!back.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    back.write(registerMapText(vars, zeroBased));
    back.close();
    QList<Variable> again;
    if (!readRegisterMap(path, zeroBased, again, error))
        fail("a map written is refused when read back", QString::fromUtf8(text) + QLatin1String(" / ") + error);
    if (again.size() != vars.size())
        fail("a map written reads back as other variables", QString::fromUtf8(text));
    for (int i = 0; i < vars.size(); ++i)
        if (again.at(i).name != vars.at(i).name || again.at(i).format.name() != vars.at(i).format.name() ||
            again.at(i).address != vars.at(i).address || again.at(i).area != vars.at(i).area ||
            again.at(i).count != vars.at(i).count || again.at(i).unit != vars.at(i).unit ||
            again.at(i).writable != vars.at(i).writable || again.at(i).station != vars.at(i).station ||
            (again.at(i).map ? again.at(i).map->description : QString()) != (vars.at(i).map ? vars.at(i).map->description : QString()))
            fail("a map written reads back as other variables", QString::fromUtf8(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    for (int step = 0; step < 16 && !in.empty(); ++step) {
        QString error;
        switch (in.byte() % 7) {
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
        case 5: registerMap(in); break;
        default: roundTrip(in); break;
        }
    }
    return 0;
}
