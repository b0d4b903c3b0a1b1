#include "support/hex.h"
#include "varlist/address_text.h"

#include <gtest/gtest.h>

using qx768::toZeroBasedAddress;

TEST(AddressText, OneBasedTextToZeroBasedAddress)
{
    const struct {
        const char *text;
        int address;
    } rows[] = {
        {"1", 0},
        {"100", 99},
        {"0", -1},
        {"-5", -1},
        {"", -1},
        {"12a", -1},
        {"abc", -1},
        {"0x10", -1},
        {"1F", -1},
        {"2147483648", -1},
        {"99999999999", -1},
        {"2147483647", 2147483646},
        {" 7", 6},  // toInt trims surrounding white space
        {"7 ", 6},
        {" 7 ", 6},
        {"+3", 2},
        {"1 2", -1},
    };
    for (const auto &r : rows) {
        for (int area : {0, 7, 12, -1})
            EXPECT_EQ(toZeroBasedAddress(area, qs(r.text)), r.address) << '"' << r.text << "\" area " << area;
    }
}

namespace {

// What the address rule gives when it is written the plain way, with
// QString::toInt: the oracle of the fast parser.
int addressByToInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value > 0 ? value - 1 : -1;
}

QString u16(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar *>(units.begin()), static_cast<int>(units.size()));
}

} // namespace

// Every way a text can surround, sign or spell a number, put together, and
// random strings over the same characters: the parser must agree with toInt
// on each, and so accept and reject exactly what it does.
TEST(AddressText, AgreesWithToIntOnTrickyTexts)
{
    const QString spaces[] = {
        QString(), qs(" "), qs("\t"), qs("\n"), qs("\v"), qs("\f"), qs("\r"), qs("  \t "),
        u16({0x85}), u16({0xA0}), u16({0x1680}), u16({0x2000}), u16({0x2028}), u16({0x2029}), u16({0x202F}),
        u16({0x3000}),
        u16({0x200B}), u16({0xFEFF}), u16({0x0}), u16({0x1C}), // not white space to Qt
    };
    const QString signs[] = {
        QString(), qs("+"), qs("-"), u16({0x2212}), qs("++"), qs("+-"), qs("-+"), u16({0xFF0B}), u16({0xFE62}),
    };
    const QString bodies[] = {
        qs("0"), qs("1"), qs("2"), qs("007"), qs("10"), qs("65536"), qs("2147483646"), qs("2147483647"),
        qs("2147483648"), qs("4294967295"), qs("4294967296"), qs("4294967297"), qs("9223372036854775807"),
        qs("9223372036854775808"), qs("18446744073709551617"), qs("99999999999999999999"),
        qs("0000000000000000000000000001"), qs("00000000000000000000002147483647"), qs("1.0"), qs("1."), qs(".5"),
        qs("1e3"), qs("1E3"), qs("1,000"), qs("1 000"), qs("0x10"), qs("1a"), qs("a1"), qs("%1"), qs("1%"), qs("1;"),
        u16({0x661}), u16({0xFF11}), u16({'1', 0x0, '2'}), u16({'1', 0x300}), qs(""),
    };
    for (const QString &before : spaces) {
        for (const QString &sign : signs) {
            for (const QString &body : bodies) {
                for (const QString &after : {QString(), qs(" "), qs("\t\r\n"), u16({0x3000}), u16({0x200B}), qs("x")}) {
                    const QString text = before + sign + body + after;
                    ASSERT_EQ(toZeroBasedAddress(7, text), addressByToInt(text)) << text.toStdString();
                }
            }
        }
    }

    const char16_t alphabet[] = {'0', '1', '5', '9', '+', '-', ' ', '\t', 'e', '.', ',', 'x', 0x2212, 0xA0, 0x3000, 0x661};
    unsigned state = 2024;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        const int length = static_cast<int>((state >> 16) % 13);
        QString text;
        for (int k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            text.append(QChar(alphabet[(state >> 16) % (sizeof alphabet / sizeof alphabet[0])]));
        }
        ASSERT_EQ(toZeroBasedAddress(0, text), addressByToInt(text)) << text.toStdString();
    }
}
