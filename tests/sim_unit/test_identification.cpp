// The simulator's device identification answers (function 43, MEI type 14),
// PDU in and PDU out.
#include "identification.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using Objects = std::map<int, std::string>;
using Bytes = std::vector<std::uint8_t>;

// Compares whole reply PDUs with expected ones assembled from readable parts. hex turns spaced
// digit pairs into bytes, object encodes one identification object, and operator+ joins a header
// to its objects; answer sends a request written in hex through the simulator's function. The
// tests go from single requests to the conformity byte, to replies that need splitting, and
// finally to how the object table itself is put together.
Bytes hex(const std::string &text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// id, length, text
Bytes object(int id, const std::string &text)
{
    // The length takes one byte, so the text may have at most 255 characters.
    Bytes b = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(text.size())};
    for (char c : text)
        b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

// The left side is taken by value, so basic can be used in several sums without being changed.
Bytes operator+(Bytes a, const Bytes &b)
{
    for (std::uint8_t x : b)
        a.push_back(x);
    return a;
}

Bytes answer(const Objects &objects, const std::string &request)
{
    const Bytes r = hex(request);
    return sim::deviceIdentificationPdu(objects, r.data(), r.size());
}

TEST(DeviceIdentification, StreamsIndividualAccessAndRefusals)
{
    // Basic, one regular (4) and one extended (0x80) object; 3 is absent.
    const Objects objects = {{0, "AB"}, {1, "C"}, {2, "1.0"}, {4, "P"}, {0x80, "X"}};
    const Bytes basic = object(0, "AB") + object(1, "C") + object(2, "1.0");
    // A good reply's header is 2B 0E, the read code, the conformity level, the more-follows flag,
    // the next object's id and the object count. A refusal is AB, which is 2B with the top bit
    // set, and an exception code. An absent object restarts a stream but is an error for
    // individual access.
    const struct {
        const char *name;
        const char *request;
        Bytes reply;
    } cases[] = {
        {"basic stream", "2B 0E 01 00", hex("2B 0E 01 83 00 00 03") + basic},
        {"regular stream holds the basic objects too", "2B 0E 02 00", hex("2B 0E 02 83 00 00 04") + basic + object(4, "P")},
        {"regular stream from an object", "2B 0E 02 02", hex("2B 0E 02 83 00 00 02") + object(2, "1.0") + object(4, "P")},
        {"an absent object restarts the stream", "2B 0E 02 03", hex("2B 0E 02 83 00 00 04") + basic + object(4, "P")},
        {"an object of another category restarts it", "2B 0E 01 04", hex("2B 0E 01 83 00 00 03") + basic},
        {"extended stream from 0x80", "2B 0E 03 80", hex("2B 0E 03 83 00 00 01") + object(0x80, "X")},
        {"individual access", "2B 0E 04 04", hex("2B 0E 04 83 00 00 01") + object(4, "P")},
        {"individual access to an absent object", "2B 0E 04 03", hex("AB 02")},
        {"read device id code 0", "2B 0E 00 00", hex("AB 03")},
        {"read device id code 5", "2B 0E 05 00", hex("AB 03")},
        {"a request cut short", "2B 0E 01", hex("AB 03")},
        {"a request too long", "2B 0E 01 00 00", hex("AB 03")},
        {"another MEI type", "2B 0D 01 00", hex("AB 01")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer(objects, c.request), c.reply) << c.name;
}

TEST(DeviceIdentification, ConformityLevelIsTheHighestCategoryPresent)
{
    // Byte 3 is the conformity level. It follows the objects present, not the category asked for:
    // all three requests ask for the basic stream. 0x7F is still regular, 0xFF extended.
    EXPECT_EQ(answer({{0, "A"}, {1, "B"}, {2, "C"}}, "2B 0E 01 00").at(3), 0x81);
    EXPECT_EQ(answer({{0, "A"}, {1, "B"}, {2, "C"}, {0x7F, "D"}}, "2B 0E 01 00").at(3), 0x82);
    EXPECT_EQ(answer({{0, "A"}, {1, "B"}, {2, "C"}, {0xFF, "D"}}, "2B 0E 01 00").at(3), 0x83);
}

TEST(DeviceIdentification, ObjectsBeyondOneReplyFollowInTheNext)
{
    const std::string hundred(100, 'h');
    const Objects objects = {{0, hundred}, {1, hundred}, {2, hundred}, {3, hundred}};
    // 7 header bytes and two objects of 102 fit 253; the third would not.
    EXPECT_EQ(answer(objects, "2B 0E 02 00"), hex("2B 0E 02 82 FF 02 02") + object(0, hundred) + object(1, hundred));
    // The client carries on with the id the first reply named. Nothing is left after object 3, so
    // the flag and the next id are both 0.
    EXPECT_EQ(answer(objects, "2B 0E 02 02"), hex("2B 0E 02 82 00 00 02") + object(2, hundred) + object(3, hundred));

    // An object that fills a reply to its last byte, and one more.
    const std::string full(244, 'f');
    // 7 header bytes, 2 for id and length and 244 of text make exactly 253, so even the one-letter
    // object 1 has to wait.
    const Objects filling = {{0, full}, {1, "B"}, {2, "C"}};
    const Bytes first = answer(filling, "2B 0E 01 00");
    EXPECT_EQ(first.size(), 253u);
    EXPECT_EQ(first, hex("2B 0E 01 81 FF 01 01") + object(0, full));
    EXPECT_EQ(answer(filling, "2B 0E 01 01"), hex("2B 0E 01 81 00 00 02") + object(1, "B") + object(2, "C"));
    // Individual access has the same header, so the largest object fits there too.
    EXPECT_EQ(answer(filling, "2B 0E 04 00").size(), 253u);
}

TEST(DeviceIdentification, OverridesLayOverTheSimulatorsObjects)
{
    // Object 0 is replaced, 1 and 2 keep the simulator's own text, 3 is added, and an override
    // with empty text leaves its object out.
    const Objects objects = sim::identityObjects({{0, "ACME"}, {3, "https://example.com"}, {5, ""}});
    EXPECT_EQ(objects.at(0), "ACME");
    EXPECT_EQ(objects.at(1), "QX768-SIM");
    EXPECT_EQ(objects.at(2), sim::simulatorVersion());
    EXPECT_EQ(objects.at(3), "https://example.com");
    EXPECT_EQ(objects.count(5), 0u);
}

} // namespace
