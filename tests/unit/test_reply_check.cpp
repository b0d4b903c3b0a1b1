#include "codec/reply_check.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"
#include "support/hex.h"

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

TEST(ReplyCheckOperation, AnOperationOtherThanReadOrWriteIsBad)
{
    PendingFrame f = readFrame(1);
    f.request.operation = 7;
    EXPECT_EQ(checkReply(f, hex("01 03 04 00 0A 01 02 5A 60"), 9), ReplyBad);
}
