// The driver's RTU frames as Modbus TCP requests, and the replies back as
// the RTU replies the driver judges.
#include "line/modbus_tcp.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

struct RequestCase {
    const char *name;
    const char *rtu;
    quint16 transaction;
    const char *adu; // "": not sent
};

void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.name;
}

const RequestCase kRequests[] = {
    {"read_holding", "01 03 00 64 00 0A 84 12", 1, "00 01 00 00 00 06 01 03 00 64 00 0A"},
    {"write_multiple", "01 10 4E 2A 00 02 04 12 34 56 78 77 5F", 0xFFFF,
     "FF FF 00 00 00 0B 01 10 4E 2A 00 02 04 12 34 56 78"},
    {"coil_on", "01 05 75 35 FF 00 86 38", 0x1234, "12 34 00 00 00 06 01 05 75 35 FF 00"},
    {"broadcast_keeps_unit_0", "00 06 00 64 12 34 C4 B3", 7, "00 07 00 00 00 06 00 06 00 64 12 34"},
    {"wrong_crc", "01 03 00 64 00 0A 84 13", 1, ""},
    {"too_short", "01 84 12", 1, ""},
    {"empty", "", 1, ""},
};

class TcpRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(TcpRequest, WrapsTheRtuFrame)
{
    const RequestCase &c = GetParam();
    EXPECT_EQ(modbus_tcp::requestFromRtu(hex(c.rtu), c.transaction), hex(c.adu));
}

INSTANTIATE_TEST_SUITE_P(Frames, TcpRequest, testing::ValuesIn(kRequests),
                         [](const auto &row) { return std::string(row.param.name); });

struct ReplyCase {
    const char *name;
    const char *adu;
    quint16 transaction;
    quint8 station;
    const char *rtu;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// 9B F6 is the CRC of 01 03 04 00 0A 00 0B; 64 09 is it inverted.
const ReplyCase kReplies[] = {
    {"read_reply", "00 01 00 00 00 07 01 03 04 00 0A 00 0B", 1, 1, "01 03 04 00 0A 00 0B 9B F6"},
    {"write_echo", "12 34 00 00 00 06 01 06 00 64 12 34", 0x1234, 1, "01 06 00 64 12 34 C5 62"},
    {"exception", "00 02 00 00 00 03 01 83 02", 2, 1, "01 83 02 C0 F1"},
    {"other_transaction", "00 01 00 00 00 07 01 03 04 00 0A 00 0B", 2, 1, "01 03 04 00 0A 00 0B 64 09"},
    {"other_unit", "00 01 00 00 00 07 02 03 04 00 0A 00 0B", 1, 1, "01 03 04 00 0A 00 0B 64 09"},
    {"other_protocol", "00 01 00 01 00 07 01 03 04 00 0A 00 0B", 1, 1, "01 03 04 00 0A 00 0B 64 09"},
    {"cut_short", "00 01 00 00 00 07 01 03 04 00", 1, 1, "01 03 04 00 0C E7"},
    {"length_field_too_small", "00 01 00 00 00 03 01 03 04 00 0A 00 0B", 1, 1, "01 03 04 00 0A 00 0B 64 09"},
    {"length_field_invalid", "00 01 00 00 00 01 01", 1, 1, "01 81 7F"},
    {"header_only", "00 01 00", 1, 1, "01 81 7F"},
    {"nothing", "", 1, 1, ""},
};

class TcpReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(TcpReply, BecomesTheRtuReply)
{
    const ReplyCase &c = GetParam();
    EXPECT_EQ(modbus_tcp::replyToRtu(hex(c.adu), c.transaction, c.station), hex(c.rtu));
}

INSTANTIATE_TEST_SUITE_P(Frames, TcpReply, testing::ValuesIn(kReplies),
                         [](const auto &row) { return std::string(row.param.name); });

// The driver's stand-in for unit 0 (here 254) goes out as unit 0, and unit
// 0's reply comes back as the stand-in's: 94 F9 is the CRC of
// FE 03 04 00 0A 00 0B, 6B 06 it inverted.
TEST(TcpUnitZero, StandInOnTheWireAsUnit0)
{
    EXPECT_EQ(modbus_tcp::requestFromRtu(hex("FE 03 00 64 00 0A 90 1D"), 3, 0), hex("00 03 00 00 00 06 00 03 00 64 00 0A"));
    EXPECT_EQ(modbus_tcp::replyToRtu(hex("00 03 00 00 00 07 00 03 04 00 0A 00 0B"), 3, 0, 254),
              hex("FE 03 04 00 0A 00 0B 94 F9"));
    // Another unit's reply is no reply of unit 0's.
    EXPECT_EQ(modbus_tcp::replyToRtu(hex("00 03 00 00 00 07 FE 03 04 00 0A 00 0B"), 3, 0, 254),
              hex("FE 03 04 00 0A 00 0B 6B 06"));
    EXPECT_EQ(modbus_tcp::replyMismatch(hex("00 03 00 00 00 07 FE 03 04 00 0A 00 0B"), 3, 0), qs("unit id 254, not 0"));
}

TEST(TcpReply, LengthFromTheHeader)
{
    EXPECT_EQ(modbus_tcp::aduLength(hex("00 01 00 00 00")), 0);
    EXPECT_EQ(modbus_tcp::aduLength(hex("00 01 00 00 00 06")), 12);
    EXPECT_EQ(modbus_tcp::aduLength(hex("00 01 00 00 00 02 01")), 8);
    EXPECT_EQ(modbus_tcp::aduLength(hex("00 01 00 00 00 FE")), modbus_tcp::kMaxAduLength);
    EXPECT_EQ(modbus_tcp::aduLength(hex("00 01 00 00 00 01")), -1);
    EXPECT_EQ(modbus_tcp::aduLength(hex("00 01 00 00 00 FF")), -1);
    EXPECT_EQ(modbus_tcp::aduLength(hex("00 01 00 00 FF 06")), -1);
}

TEST(TcpReply, NeverLongerThanOneModbusFrame)
{
    QByteArray adu = hex("00 01 00 00 00 FE 01 03");
    adu.append(QByteArray(400, '\x55'));
    EXPECT_EQ(modbus_tcp::replyToRtu(adu, 1, 1).size(), 1 + modbus_tcp::kMaxPduLength + 2);
}

} // namespace
