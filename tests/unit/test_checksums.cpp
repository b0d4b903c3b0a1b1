#include "codec/checksums.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace qx768;

namespace {

struct ChecksumCase {
    const char *name;
    const char *bytes;
    unsigned crc;
    unsigned sum;
};

const ChecksumCase kChecksumCases[] = {
    {"check_value_123456789", "31 32 33 34 35 36 37 38 39", 0x4B37, 0x1DD},
    {"read_request_prefix", "01 03 00 64 00 0A", 0x1284, 0x72},
    {"sum_past_255", "01 02 FF", 0x2061, 258},
    {"sum_multiple_of_256", "80 80", 0xD061, 256},
    {"empty_run", "", 0xFFFF, 0},
};

void PrintTo(const ChecksumCase &row, std::ostream *os) { *os << row.name; }

class Checksums : public ::testing::TestWithParam<ChecksumCase> {};

} // namespace

TEST_P(Checksums, CrcAndSum)
{
    const ChecksumCase &c = GetParam();
    const QByteArray bytes = hex(c.bytes);
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const auto n = static_cast<std::uint16_t>(bytes.size());
    EXPECT_EQ(crc16(p, n), c.crc);
    EXPECT_EQ(byteSum(p, n), c.sum);
}

INSTANTIATE_TEST_SUITE_P(Table, Checksums, ::testing::ValuesIn(kChecksumCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Checksums, CountIsTakenModulo65536)
{
    std::vector<std::uint8_t> run(65536 + 3, 1);
    EXPECT_EQ(byteSum(run.data(), static_cast<std::uint16_t>(run.size())), 3u);
}
