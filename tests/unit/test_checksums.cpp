#include "codec/checksums.h"
#include "support/hex.h"
#include "support/reference_crc16.h"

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
    run[1] = 0x5A;
    EXPECT_EQ(crc16(run.data(), static_cast<std::uint16_t>(run.size())), referenceCrc16(run.data(), 3));
}

// The CRC works on runs of sixteen and eight bytes and a tail: every length from 0 past
// the longest frame, at every alignment of the first byte, with contents that
// set every bit pattern, must give the bit-by-bit CRC.
TEST(Checksums, CrcEqualsTheBitwiseFormForAnyRun)
{
    std::vector<std::uint8_t> random(700 + 8);
    unsigned state = 0x12345678u;
    for (auto &b : random) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
    } contents[] = {
        {"pseudo-random", random},
        {"zeros", std::vector<std::uint8_t>(random.size(), 0x00)},
        {"ones", std::vector<std::uint8_t>(random.size(), 0xFF)},
    };
    for (const auto &c : contents) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            for (std::size_t n = 0; n <= 700; ++n) {
                const std::uint8_t *p = c.bytes.data() + offset;
                ASSERT_EQ(crc16(p, static_cast<std::uint16_t>(n)), referenceCrc16(p, n))
                    << c.name << ", " << n << " bytes from offset " << offset;
            }
        }
    }
    // Every single byte value after every register value that one byte can
    // leave, so each table entry of the byte step is met.
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint8_t pair[] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
            ASSERT_EQ(crc16(pair, 2), referenceCrc16(pair, 2)) << a << ' ' << b;
        }
    }
}
