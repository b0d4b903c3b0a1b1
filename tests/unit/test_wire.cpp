// The wire helpers the host and the simulator share, on both byte containers.
#include "protocol/crc16.h"
#include "protocol/mbap.h"
#include "protocol/serial_speeds.h"
#include "protocol/wire_time.h"
#ifndef _WIN32
#include "protocol/termios_line.h"
#endif
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// Checks the wire helpers against tables of known answers: each row becomes one named test, run by
// the suite that takes its row type. The CRC and header suites decode hex text, call the helpers
// on both a QByteArray and a std::vector, and compare the results as hex so that a mismatch can be
// read in bytes. The speed test instead walks the helpers' own table and asks termios to confirm
// each entry.
struct CrcCase {
    const char *name;
    const char *frame;
    const char *framed;
};

// The CRC goes low byte first. For the lone FF the register starts at FFFF, becomes FF00 after the
// xor and 00FF after eight shifts, so FF 00 follows the frame.
const CrcCase kCrcCases[] = {
    {"read_request", "01 03 00 00 00 0A", "01 03 00 00 00 0A C5 CD"},
    {"other_station", "11 03 00 6B 00 03", "11 03 00 6B 00 03 76 87"},
    {"exception_reply", "01 83", "01 83 41 81"},
    {"crc_with_zero_high_byte", "FF", "FF FF 00"},
    {"empty_frame_gets_the_initial_value", "", "FF FF"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace;
// a failure then shows the row's name.
void PrintTo(const CrcCase &row, std::ostream *os) { *os << row.name; }

class AppendCrc : public ::testing::TestWithParam<CrcCase> {};

struct WireTimeCase {
    const char *name;
    long long bytes;
    // Start, data, parity and stop bits together: 8E1 is 1 + 8 + 1 + 1 = 11, 7N1 is 9.
    int bitsPerChar;
    int baud;
    long long ns;
};

// Fractions of a nanosecond are dropped: 8 characters of 11 bits are 88 bits, and 88 * 1000000000
// / 9600 = 9166666.67 gives 9166666.
const WireTimeCase kWireTimeCases[] = {
    {"nothing_takes_no_time", 0, 11, 9600, 0},
    {"read_request_8e1_9600_rounds_down", 8, 11, 9600, 9166666},
    {"longest_reply_8n1_115200", 256, 10, 115200, 22222222},
    {"one_character_7n1_300", 1, 9, 300, 30000000},
    // Past 32 bits before the division: the product must be taken in 64.
    {"long_run_8e2_300", 65535, 12, 300, 2621400000000LL},
};

void PrintTo(const WireTimeCase &row, std::ostream *os) { *os << row.name; }

class WireTime : public ::testing::TestWithParam<WireTimeCase> {};

// A Modbus TCP header as it comes, and what is read from it. `frame` is
// mbapFrameLength's answer: 0 while too few bytes, -1 for a length that
// frames nothing.
struct MbapCase {
    const char *name;
    const char *bytes;
    bool whole; // seven bytes or more: a header is read
    // Left 0 where `whole` is false; the test returns before comparing them.
    std::uint16_t transaction, protocol, length;
    std::uint8_t unit;
    // Two separate answers: protocol id 1 is not Modbus yet its length still frames, while length
    // 0 under protocol 0 is Modbus and frames nothing.
    bool isModbus, lengthFrames;
    int frame;
};

// The length counts the unit and what follows it, so a frame is 6 bytes more: 6 gives 12, and 254
// gives the longest, 260. Lengths below 2 or above 254 give -1.
const MbapCase kMbapCases[] = {
    {"read_request", "00 01 00 00 00 06 11 03 00 6B 00 03", true, 0x0001, 0, 6, 0x11, true, true, 12},
    {"high_transaction_and_unit_255", "FF FE 00 00 00 02 FF 83", true, 0xFFFE, 0, 2, 0xFF, true, true, 8},
    {"header_alone_frames_what_follows", "12 34 00 00 00 05 01", true, 0x1234, 0, 5, 1, true, true, 11},
    {"longest_pdu", "00 07 00 00 00 FE 01", true, 7, 0, 254, 1, true, true, 260},
    {"other_protocol_id", "00 01 00 01 00 06 11 03", true, 1, 1, 6, 0x11, false, true, 12},
    {"length_0", "00 01 00 00 00 00 11", true, 1, 0, 0, 0x11, true, false, -1},
    {"length_1_unit_without_function", "00 01 00 00 00 01 11", true, 1, 0, 1, 0x11, true, false, -1},
    {"length_one_past_the_longest_pdu", "00 01 00 00 00 FF 11", true, 1, 0, 255, 0x11, true, false, -1},
    // The high byte of the length counts: not 0x01 bytes.
    {"length_high_byte", "00 01 00 00 01 01 11", true, 1, 0, 257, 0x11, true, false, -1},
    {"six_bytes_give_the_length_not_the_unit", "00 01 00 00 00 06", false, 0, 0, 0, 0, false, false, 12},
    {"five_bytes", "00 01 00 00 00", false, 0, 0, 0, 0, false, false, 0},
    {"nothing", "", false, 0, 0, 0, 0, false, false, 0},
};

void PrintTo(const MbapCase &row, std::ostream *os) { *os << row.name; }

class Mbap : public ::testing::TestWithParam<MbapCase> {};

// The pointer is into the array's own buffer, so the array must outlive its use and stay unchanged
// meanwhile.
const std::uint8_t *bytesOf(const QByteArray &b) { return reinterpret_cast<const std::uint8_t *>(b.constData()); }

} // namespace

TEST_P(AppendCrc, FollowsTheBytesLowByteFirstInEitherContainer)
{
    const CrcCase &row = GetParam();
    QByteArray array = hex(row.frame);
    qx768::appendCrc(array);
    EXPECT_EQ(toHex(array), toHex(hex(row.framed)));

    // Decoded afresh, because `array` already ends in its CRC.
    const QByteArray frame = hex(row.frame);
    std::vector<std::uint8_t> vector(frame.begin(), frame.end());
    qx768::appendCrc(vector);
    EXPECT_EQ(toHex(QByteArray(reinterpret_cast<const char *>(vector.data()), static_cast<int>(vector.size()))),
              toHex(hex(row.framed)));
    // The length passed leaves out the CRC, which is read from the two bytes after it; the vector
    // must therefore hold size + 2 bytes.
    EXPECT_TRUE(qx768::crcFollows(vector.data(), static_cast<std::uint16_t>(frame.size())));
}

// Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Wire, AppendCrc, ::testing::ValuesIn(kCrcCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_P(WireTime, IsTheCharactersBitsAtTheBaudRateInNanoseconds)
{
    const WireTimeCase &row = GetParam();
    EXPECT_EQ(qx768::wireNs(row.bytes, row.bitsPerChar, row.baud), row.ns);
}

INSTANTIATE_TEST_SUITE_P(Wire, WireTime, ::testing::ValuesIn(kWireTimeCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_P(Mbap, ReadsTheFieldsAndWritesThemBackInEitherContainer)
{
    const MbapCase &row = GetParam();
    const QByteArray bytes = hex(row.bytes);
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    EXPECT_EQ(qx768::mbapFrameLength(bytesOf(bytes), size), row.frame);
    // The transaction needs only the first two bytes, so it can be had from a frame too short for
    // a header.
    EXPECT_EQ(qx768::readMbapTransaction(bytesOf(bytes), size).has_value(), size >= 2);
    const std::optional<qx768::MbapHeader> h = qx768::readMbap(bytesOf(bytes), size);
    ASSERT_EQ(h.has_value(), row.whole);
    if (!h)
        return;
    EXPECT_EQ(h->transaction, row.transaction);
    EXPECT_EQ(qx768::readMbapTransaction(bytesOf(bytes), size), row.transaction);
    EXPECT_EQ(h->protocol, row.protocol);
    // For 01 01 the length is 257; the low byte alone would be 1, which frames nothing either, so
    // this check is the one that tells them apart.
    EXPECT_EQ(h->length, row.length);
    EXPECT_EQ(h->unit, row.unit);
    EXPECT_EQ(h->isModbus(), row.isModbus);
    EXPECT_EQ(h->lengthFrames(), row.lengthFrames);
    if (row.lengthFrames) {
        EXPECT_EQ(static_cast<int>(h->frameLength()), row.frame);
    }

    // Some rows carry function and data bytes too; only the header is written back, even when its
    // length or protocol id is not acceptable.
    const QByteArray header = bytes.left(static_cast<int>(qx768::kMbapHeaderLength));
    QByteArray array;
    qx768::appendMbap(array, *h);
    EXPECT_EQ(toHex(array), toHex(header));
    std::vector<std::uint8_t> vector;
    qx768::appendMbap(vector, *h);
    EXPECT_EQ(toHex(QByteArray(reinterpret_cast<const char *>(vector.data()), static_cast<int>(vector.size()))),
              toHex(header));
}

INSTANTIATE_TEST_SUITE_P(Wire, Mbap, ::testing::ValuesIn(kMbapCases),
                         [](const auto &row) { return std::string(row.param.name); });

#ifndef _WIN32
// Each speed of the table is one termios sets and reads back as itself;
// a number between two of them, or past either end, has none.
TEST(SerialSpeeds, EachHasItsOwnTermiosNameAndNoOtherNumberHasOne)
{
    // Insertion fails on a value already present, which shows two speeds mapped to one termios
    // constant.
    std::set<speed_t> names;
    for (const int baud : qx768::kSerialSpeeds) {
        speed_t speed{};
        ASSERT_TRUE(qx768::termiosSpeed(baud, speed)) << baud;
        EXPECT_TRUE(names.insert(speed).second) << baud << " shares its name";
        // The speed is set and read in this structure alone; no port is opened.
        termios t{};
        ASSERT_EQ(cfsetospeed(&t, speed), 0) << baud;
        EXPECT_EQ(cfgetospeed(&t), speed) << baud;
        EXPECT_TRUE(qx768::isSerialSpeed(baud));
    }
    for (const int baud : {0, 49, 14400, 19201, 3999999, 4000001, -9600}) {
        // B0 serves as a marker here: a refused number must leave the caller's variable as it was.
        speed_t speed = B0;
        EXPECT_FALSE(qx768::termiosSpeed(baud, speed)) << baud;
        EXPECT_EQ(speed, B0) << baud;
        EXPECT_FALSE(qx768::isSerialSpeed(baud)) << baud;
    }
}
#endif
