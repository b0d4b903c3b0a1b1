// The wire helpers the host and the simulator share, on both byte containers.
#include "protocol/crc16.h"
#include "protocol/wire_time.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct CrcCase {
    const char *name;
    const char *frame;
    const char *framed;
};

const CrcCase kCrcCases[] = {
    {"read_request", "01 03 00 00 00 0A", "01 03 00 00 00 0A C5 CD"},
    {"other_station", "11 03 00 6B 00 03", "11 03 00 6B 00 03 76 87"},
    {"exception_reply", "01 83", "01 83 41 81"},
    {"crc_with_zero_high_byte", "FF", "FF FF 00"},
    {"empty_frame_gets_the_initial_value", "", "FF FF"},
};

void PrintTo(const CrcCase &row, std::ostream *os) { *os << row.name; }

class AppendCrc : public ::testing::TestWithParam<CrcCase> {};

struct WireTimeCase {
    const char *name;
    long long bytes;
    int bitsPerChar;
    int baud;
    long long ns;
};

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

} // namespace

TEST_P(AppendCrc, FollowsTheBytesLowByteFirstInEitherContainer)
{
    const CrcCase &row = GetParam();
    QByteArray array = hex(row.frame);
    qx768::appendCrc(array);
    EXPECT_EQ(toHex(array), toHex(hex(row.framed)));

    const QByteArray frame = hex(row.frame);
    std::vector<std::uint8_t> vector(frame.begin(), frame.end());
    qx768::appendCrc(vector);
    EXPECT_EQ(toHex(QByteArray(reinterpret_cast<const char *>(vector.data()), static_cast<int>(vector.size()))),
              toHex(hex(row.framed)));
    EXPECT_TRUE(qx768::crcFollows(vector.data(), static_cast<std::uint16_t>(frame.size())));
}

INSTANTIATE_TEST_SUITE_P(Wire, AppendCrc, ::testing::ValuesIn(kCrcCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_P(WireTime, IsTheCharactersBitsAtTheBaudRateInNanoseconds)
{
    const WireTimeCase &row = GetParam();
    EXPECT_EQ(qx768::wireNs(row.bytes, row.bitsPerChar, row.baud), row.ns);
}

INSTANTIATE_TEST_SUITE_P(Wire, WireTime, ::testing::ValuesIn(kWireTimeCases),
                         [](const auto &row) { return std::string(row.param.name); });
