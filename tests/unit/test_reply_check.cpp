#include "codec/reply_check.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"
#include "support/hex.h"
#include "support/frames.h"

#include <gtest/gtest.h>

using namespace qx768;

namespace {

PendingFrame readFrame(int station)
{
    QueuedRequest r{};
    r.areaType = 7;
    r.startAddress = 100;
    r.station = station;
    r.length = 2;
    return *buildRtuReadFrame(r);
}

PendingFrame writeFrame()
{
    QueuedRequest r{};
    r.operation = 1;
    r.areaType = 7;
    r.startAddress = 100;
    r.station = 1;
    r.length = 1;
    r.data = hex("34 12");
    return *buildRtuWriteFrame(r);
}

constexpr int kWhole = -1000; // received: the reply's own size

struct ReplyCase {
    const char *name;
    bool write;
    int station;
    const char *reply;
    int received;
    int verdict;
};

const ReplyCase kReplies[] = {
    {"good_read", false, 1, "01 03 04 00 0A 01 02 5A 60", kWhole, ReplyGoodRead},
    {"good_write_echo", true, 1, "01 06 00 64 12 34 C5 62", kWhole, ReplyGoodWrite},
    {"last_byte_changed", false, 1, "01 03 04 00 0A 01 02 5A 61", kWhole, ReplyBad},
    {"crc_bytes_swapped", false, 1, "01 03 04 00 0A 01 02 60 5A", kWhole, ReplyBad},
    {"wrong_station_right_crc", false, 1, "02 03 04 00 0A 01 02 69 60", kWhole, ReplyGoodRead},
    {"exception_reply_right_crc", false, 1, "01 83 02 C0 F1", kWhole, ReplyGoodRead},
    {"station_0_nothing_received", false, 0, "", 0, ReplyGoodWrite},
    {"station_0_with_bytes_judged", false, 0, "01 03 04 00 0A 01 02 5A 60", kWhole, ReplyGoodRead},
    {"fewer_bytes_than_received", false, 1, "01 03 04 00 0A 01 02 5A", 9, ReplyBad},
    {"longer_than_received", false, 1, "01 03 04 00 0A 01 02 5A 60 FF FF", 9, ReplyGoodRead},
    {"received_1", false, 1, "FF", 1, ReplyBad},
    {"received_0_station_1", false, 1, "", 0, ReplyBad},
    {"received_2_crc_of_nothing", false, 1, "FF FF", 2, ReplyGoodRead},
    {"received_negative", false, 1, "01 02", -5, ReplyBad},
};

void PrintTo(const ReplyCase &row, std::ostream *os) { *os << row.name; }

class ReplyCheck : public ::testing::TestWithParam<ReplyCase> {};

} // namespace

TEST_P(ReplyCheck, Verdict)
{
    const ReplyCase &c = GetParam();
    const PendingFrame f = c.write ? writeFrame() : readFrame(c.station);
    const QByteArray reply = hex(c.reply);
    const int received = c.received == kWhole ? reply.size() : c.received;
    EXPECT_EQ(checkReply(f, reply, received), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyCheck, ::testing::ValuesIn(kReplies),
                         [](const auto &row) { return std::string(row.param.name); });

// A Modbus RTU frame's reply must also be the one its request calls for:
// same station and function, the byte count asked for, a write's echo.
enum class Sent { Read, WriteSingle, WriteMultiple, WriteCoil };

PendingFrame sentFrame(Sent kind)
{
    QueuedRequest r{};
    r.station = 1;
    switch (kind) {
    case Sent::Read:
        return readFrame(1);
    case Sent::WriteSingle:
        return writeFrame();
    case Sent::WriteMultiple: // 01 10 4E 2A 00 02 04 12 34 56 78 77 5F
        r.operation = 1;
        r.areaType = 6;
        r.startAddress = 10;
        r.length = 2;
        r.data = hex("34 12 78 56");
        return *buildRtuWriteFrame(r);
    case Sent::WriteCoil: // 01 05 75 35 FF 00 86 38
        r.operation = 1;
        r.areaType = 4;
        r.startAddress = 5;
        r.length = 1;
        r.data = hex("01");
        return *buildRtuWriteFrame(r);
    }
    return {};
}

struct ModbusReplyCase {
    const char *name;
    Sent sent;
    const char *reply;
    int verdict;
};

const ModbusReplyCase kModbusReplies[] = {
    {"read_good", Sent::Read, "01 03 04 00 0A 01 02 5A 60", ReplyGoodRead},
    {"read_bad_crc_stays_bad", Sent::Read, "01 03 04 00 0A 01 02 5A 61", ReplyBad},
    {"read_other_station", Sent::Read, "02 03 04 00 0A 01 02 69 60", ReplyWrongStation},
    {"read_other_function", Sent::Read, "01 04 04 00 0A 01 02 5B D7", ReplyWrongFunction},
    {"read_exception", Sent::Read, "01 83 02 C0 F1", ReplyException},
    {"read_byte_count_above_data", Sent::Read, "01 03 06 00 0A 01 02 23 A0", ReplyWrongByteCount},
    {"read_data_beyond_byte_count", Sent::Read, "01 03 04 00 0A 01 02 00 00 3A 88", ReplyWrongByteCount},
    {"write_single_echo", Sent::WriteSingle, "01 06 00 64 12 34 C5 62", ReplyGoodWrite},
    {"write_single_other_address", Sent::WriteSingle, "01 06 00 65 12 34 94 A2", ReplyWrongEcho},
    {"write_single_other_value", Sent::WriteSingle, "01 06 00 64 12 35 04 A2", ReplyWrongEcho},
    {"write_single_other_station", Sent::WriteSingle, "02 06 00 64 12 34 C5 51", ReplyWrongStation},
    {"write_single_exception", Sent::WriteSingle, "01 86 03 02 61", ReplyException},
    {"write_multiple_echo", Sent::WriteMultiple, "01 10 4E 2A 00 02 77 28", ReplyGoodWrite},
    {"write_multiple_other_quantity", Sent::WriteMultiple, "01 10 4E 2A 00 03 B6 E8", ReplyWrongEcho},
    {"write_multiple_longer_than_echo", Sent::WriteMultiple, "01 10 4E 2A 00 02 04 69 E5", ReplyWrongEcho},
    {"write_coil_echo", Sent::WriteCoil, "01 05 75 35 FF 00 86 38", ReplyGoodWrite},
    {"write_coil_other_value", Sent::WriteCoil, "01 05 75 35 00 00 C7 C8", ReplyWrongEcho},
};

void PrintTo(const ModbusReplyCase &row, std::ostream *os) { *os << row.name; }

class ModbusReplyCheck : public ::testing::TestWithParam<ModbusReplyCase> {};

TEST_P(ModbusReplyCheck, Verdict)
{
    const ModbusReplyCase &c = GetParam();
    const QByteArray reply = hex(c.reply);
    const PendingFrame f = sentFrame(c.sent);
    EXPECT_EQ(checkReply(f, reply, reply.size(), ReplyRules::ModbusRtu), c.verdict);
    // The record framing's peers are held to the CRC alone.
    EXPECT_EQ(checkReply(f, reply, reply.size(), ReplyRules::CrcOnly) != ReplyBad, c.verdict != ReplyBad);
}

INSTANTIATE_TEST_SUITE_P(Table, ModbusReplyCheck, ::testing::ValuesIn(kModbusReplies),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(ModbusReplyCheckEdges, Station0AndRepliesTooShortForAHeader)
{
    EXPECT_EQ(checkReply(readFrame(0), QByteArray(), 0, ReplyRules::ModbusRtu), ReplyGoodWrite);
    // Two bytes whose CRC is right carry no header at all.
    EXPECT_EQ(checkReply(readFrame(1), hex("FF FF"), 2, ReplyRules::ModbusRtu), ReplyBad);
}

TEST(ReplyCheckOperation, AnOperationOtherThanReadOrWriteIsBad)
{
    PendingFrame f = readFrame(1);
    f.request.operation = 7;
    EXPECT_EQ(checkReply(f, hex("01 03 04 00 0A 01 02 5A 60"), 9), ReplyBad);
}

// The reply's shape follows the function code that was sent: 1 to 4 are
// answered with station, function, byte count and data, 5, 6, 15 and 16 with
// the echo of bytes 2 to 5. The verdict, and with it whether data are stored,
// follows the request's operation, so a pass-through request whose operation
// disagrees with its frame still completes.
namespace {

// A frame as sent, given by its bytes without the CRC.
PendingFrame handMade(const char *sent, int dataLength)
{
    PendingFrame f{};
    f.bytes = withCrc(sent);
    f.sendLength = f.bytes.size();
    f.dataOffset = 3;
    f.dataLength = dataLength;
    f.request.station = 1;
    return f;
}

struct ShapeCase {
    const char *name;
    const char *sent; // without its CRC
    int dataLength;   // of a read's reply
    int operation;
    const char *reply; // without its CRC
    int verdict;
};

const ShapeCase kShapes[] = {
    {"fc3_read_as_read", "01 03 00 64 00 02", 4, 0, "01 03 04 00 0A 01 02", ReplyGoodRead},
    {"fc3_read_marked_write", "01 03 00 64 00 02", 4, 1, "01 03 04 00 0A 01 02", ReplyGoodWrite},
    {"fc3_marked_write_echo_refused", "01 03 00 64 00 02", 4, 1, "01 03 00 64 00 02", ReplyWrongByteCount},
    {"fc1_read_marked_write", "01 01 00 00 00 08", 1, 1, "01 01 01 A5", ReplyGoodWrite},
    {"fc2_read_as_read", "01 02 00 00 00 08", 1, 0, "01 02 01 5A", ReplyGoodRead},
    {"fc4_read_marked_write", "01 04 00 00 00 01", 2, 1, "01 04 02 12 34", ReplyGoodWrite},
    {"fc6_write_as_write", "01 06 00 64 12 34", 0, 1, "01 06 00 64 12 34", ReplyGoodWrite},
    {"fc6_write_marked_read", "01 06 00 64 12 34", 0, 0, "01 06 00 64 12 34", ReplyGoodRead},
    {"fc6_marked_read_read_reply_refused", "01 06 00 64 12 34", 0, 0, "01 06 02 12 34", ReplyWrongEcho},
    {"fc5_write_marked_read", "01 05 00 05 FF 00", 0, 0, "01 05 00 05 FF 00", ReplyGoodRead},
    {"fc15_write_as_write", "01 0F 00 00 00 08 01 FF", 0, 1, "01 0F 00 00 00 08", ReplyGoodWrite},
    {"fc15_write_marked_read", "01 0F 00 00 00 08 01 FF", 0, 0, "01 0F 00 00 00 08", ReplyGoodRead},
    {"fc15_other_quantity", "01 0F 00 00 00 08 01 FF", 0, 1, "01 0F 00 00 00 09", ReplyWrongEcho},
    {"fc16_write_marked_read", "01 10 4E 2A 00 02 04 12 34 56 78", 0, 0, "01 10 4E 2A 00 02", ReplyGoodRead},
    {"fc16_exception", "01 10 4E 2A 00 02 04 12 34 56 78", 0, 1, "01 90 02", ReplyException},
    {"unknown_fc_crc_only_read", "01 41 00 00 00 00", 0, 0, "01 41 07", ReplyGoodRead},
    {"unknown_fc_crc_only_write", "01 41 00 00 00 00", 0, 1, "01 41", ReplyGoodWrite},
    {"unknown_fc_other_operation", "01 41 00 00 00 00", 0, 7, "01 41 07", ReplyBad},
    {"fc3_other_operation", "01 03 00 64 00 02", 4, 2, "01 03 04 00 0A 01 02", ReplyBad},
};

void PrintTo(const ShapeCase &row, std::ostream *os) { *os << row.name; }

class ReplyShape : public ::testing::TestWithParam<ShapeCase> {};

} // namespace

TEST_P(ReplyShape, ByTheFunctionSentVerdictByTheOperation)
{
    const ShapeCase &c = GetParam();
    PendingFrame f = handMade(c.sent, c.dataLength);
    f.request.operation = c.operation;
    const QByteArray reply = withCrc(c.reply);
    EXPECT_EQ(checkReply(f, reply, reply.size(), ReplyRules::ModbusRtu), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyShape, ::testing::ValuesIn(kShapes),
                         [](const auto &row) { return std::string(row.param.name); });
