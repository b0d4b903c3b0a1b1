// The frame builders as pure functions: request in, bytes and reply fields out.
#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <climits>

using namespace qx768;

namespace {

enum class Builder { RtuRead, RtuWrite, RecordRead, RecordWrite };

struct FrameCase {
    const char *name;
    Builder builder;
    int areaType, startAddress, station, length;
    const char *data;
    const char *bytes; // nullptr: no frame
    int replyLength, dataOffset, dataLength;
    int sourceKind = 0;
};

const FrameCase kFrames[] = {
    // Reads.
    {"word_read_area7", Builder::RtuRead, 7, 100, 1, 10, "", "01 03 00 64 00 0A 84 12", 25, 3, 20},
    {"bit_read_area2_bytes", Builder::RtuRead, 2, 16, 1, 2, "", "01 01 27 20 00 10 36 B8", 7, 3, 2},
    {"broadcast_bit_read_area0", Builder::RtuRead, 0, 0, 0, 1, "", "00 02 00 00 00 08 78 1D", 0, 0, 0},
    {"input_registers_area8", Builder::RtuRead, 8, 0, 1, 1, "", "01 04 13 88 00 01 B5 64", 7, 3, 2},
    {"discrete_inputs_area3", Builder::RtuRead, 3, 0, 1, 1, "", "01 02 27 10 00 08 72 BD", 6, 3, 1},
    {"address_wraps_area4", Builder::RtuRead, 4, 35536, 1, 1, "", "01 01 00 00 00 08 3D CC", 6, 3, 1},
    {"read_area_12_none", Builder::RtuRead, 12, 0, 1, 1, "", nullptr, 0, 0, 0},
    {"read_area_minus1_none", Builder::RtuRead, -1, 0, 1, 1, "", nullptr, 0, 0, 0},
    // Writes.
    {"coil_on_area4", Builder::RtuWrite, 4, 5, 1, 1, "01", "01 05 75 35 FF 00 86 38", 8, 0, 0},
    {"coil_off_area1", Builder::RtuWrite, 1, 5, 1, 1, "00", "01 05 00 05 00 00 DD CB", 8, 0, 0},
    {"coil_byte_2_is_off", Builder::RtuWrite, 1, 5, 1, 1, "02", "01 05 00 05 00 00 DD CB", 8, 0, 0},
    {"coil_empty_data_is_off", Builder::RtuWrite, 1, 5, 1, 1, "", "01 05 00 05 00 00 DD CB", 8, 0, 0},
    {"single_register_area7", Builder::RtuWrite, 7, 100, 1, 1, "34 12", "01 06 00 64 12 34 C5 62", 8, 0, 0},
    {"multiple_registers_area6", Builder::RtuWrite, 6, 10, 1, 2, "34 12 78 56",
     "01 10 4E 2A 00 02 04 12 34 56 78 77 5F", 8, 0, 0},
    {"registers_length_0", Builder::RtuWrite, 7, 0, 1, 0, "", "01 10 00 00 00 00 00 09 50", 8, 0, 0},
    {"registers_short_data_pads_zero", Builder::RtuWrite, 7, 0, 1, 2, "34 12 78",
     "01 10 00 00 00 02 04 12 34 00 78 B7 3B", 8, 0, 0},
    {"broadcast_write", Builder::RtuWrite, 7, 100, 0, 1, "34 12", "00 06 00 64 12 34 C4 B3", 0, 0, 0},
    {"write_read_only_area5_none", Builder::RtuWrite, 5, 0, 1, 1, "34 12", nullptr, 0, 0, 0},
    {"write_read_only_area3_none", Builder::RtuWrite, 3, 0, 1, 1, "01", nullptr, 0, 0, 0},
    {"write_area_12_none", Builder::RtuWrite, 12, 0, 1, 1, "01", nullptr, 0, 0, 0},
    {"write_negative_length_none", Builder::RtuWrite, 7, 0, 1, -1, "", nullptr, 0, 0, 0},
    // Record framing.
    {"record_read_area7", Builder::RecordRead, 7, 100, 1, 10, "",
     "16 00 00 01 01 00 07 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8D", 25, 3, 20},
    {"record_read_bits", Builder::RecordRead, 1, 8, 1, 2, "",
     "16 00 00 01 01 00 01 00 00 00 08 00 02 00 00 00 00 00 00 00 00 23", 7, 3, 2},
    {"record_read_area_12_no_reply", Builder::RecordRead, 12, 0, 1, 1, "",
     "16 00 00 01 01 00 0C 00 00 00 00 00 01 00 00 00 00 00 00 00 00 25", 0, 0, 0},
    {"record_write_area7", Builder::RecordWrite, 7, 100, 1, 1, "34 12",
     "18 03 01 01 01 00 07 00 00 00 64 00 01 00 00 00 00 00 00 00 00 34 12 D0", 8, 0, 0, 3},
    {"record_write_read_only_area5", Builder::RecordWrite, 5, 100, 1, 1, "34 12",
     "18 03 01 01 01 00 05 00 00 00 64 00 01 00 00 00 00 00 00 00 00 34 12 CE", 8, 0, 0, 3},
    {"record_write_empty_data", Builder::RecordWrite, 7, 0, 1, 0, "",
     "16 00 01 01 01 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20", 8, 0, 0},
    {"record_address_not_wrapped", Builder::RecordRead, 7, 70000, 1, 1, "",
     "16 00 00 01 01 00 07 00 01 11 70 00 01 00 00 00 00 00 00 00 00 A2", 7, 3, 2},
    {"record_broadcast", Builder::RecordRead, 7, 0, 0, 1, "",
     "16 00 00 01 00 00 07 00 00 00 00 00 01 00 00 00 00 00 00 00 00 1F", 0, 0, 0},
};

void PrintTo(const FrameCase &row, std::ostream *os) { *os << row.name; }

class Frames : public ::testing::TestWithParam<FrameCase> {};

std::optional<QueuedRequest> readBack(const QByteArray &frame, RecordFault &fault)
{
    return readRecordFrame(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                           static_cast<std::size_t>(frame.size()), fault);
}

// What a record frame carries of the request it was built from.
void expectCarried(const QueuedRequest &back, const QueuedRequest &built)
{
    EXPECT_EQ(back.sourceKind, built.sourceKind);
    EXPECT_EQ(back.operation, built.operation);
    EXPECT_EQ(back.tag, built.tag);
    EXPECT_EQ(back.station, built.station);
    EXPECT_EQ(back.areaType, built.areaType);
    EXPECT_EQ(back.startAddress, built.startAddress);
    EXPECT_EQ(back.length, built.length);
    EXPECT_EQ(back.aux1, built.aux1);
    EXPECT_EQ(back.aux2, built.aux2);
    EXPECT_EQ(toHex(back.data), toHex(built.data));
}

} // namespace

TEST_P(Frames, BytesAndReplyFields)
{
    const FrameCase &c = GetParam();
    QueuedRequest r{};
    r.sourceKind = c.sourceKind;
    r.operation = (c.builder == Builder::RtuWrite || c.builder == Builder::RecordWrite) ? 1 : 0;
    r.tag = 1;
    r.areaType = c.areaType;
    r.startAddress = c.startAddress;
    r.station = c.station;
    r.length = c.length;
    r.data = hex(c.data);
    r.hostText = qs("host");

    std::optional<PendingFrame> f;
    switch (c.builder) {
    case Builder::RtuRead: f = buildRtuReadFrame(r); break;
    case Builder::RtuWrite: f = buildRtuWriteFrame(r); break;
    case Builder::RecordRead: f = buildRecordReadFrame(r); break;
    case Builder::RecordWrite: f = buildRecordWriteFrame(r); break;
    }
    if (c.bytes == nullptr) {
        EXPECT_FALSE(f.has_value());
        return;
    }
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(toHex(f->bytes), toHex(hex(c.bytes)));
    EXPECT_EQ(f->sendLength, f->bytes.size());
    EXPECT_EQ(f->replyLength, c.replyLength);
    EXPECT_EQ(f->dataOffset, c.dataOffset);
    EXPECT_EQ(f->dataLength, c.dataLength);
    EXPECT_EQ(f->request.startAddress, c.startAddress);
    EXPECT_EQ(f->request.hostText, qs("host"));
    EXPECT_EQ(f->request.data, r.data);
    EXPECT_EQ(f->reserved[0] | f->reserved[1] | f->reserved[2], 0);
    if (c.builder == Builder::RecordRead || c.builder == Builder::RecordWrite) {
        // The peer reads back what was built.
        RecordFault fault = RecordFault::Sum;
        const std::optional<QueuedRequest> back = readBack(f->bytes, fault);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(fault, RecordFault::None);
        expectCarried(*back, r);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Frames, ::testing::ValuesIn(kFrames),
                         [](const auto &row) { return std::string(row.param.name); });

// Every header field at a value of its own, so that two fields swapped on
// both sides would still show; the frame is the peer's to read.
TEST(RecordFrames, EachFieldHasItsPlaceBothWays)
{
    QueuedRequest r{};
    r.sourceKind = 0x0B;
    r.operation = 1;
    r.tag = 0x7F;
    r.station = 0xF7;
    r.areaType = 9;
    r.startAddress = -2;
    r.length = 0x0102;
    r.aux1 = 0x11223344;
    r.aux2 = -1;
    r.data = hex("AA BB");
    const char *bytes = "18 0B 01 7F F7 00 09 FF FF FF FE 01 02 11 22 33 44 FF FF FF FF AA BB AC";
    EXPECT_EQ(toHex(buildRecordWriteFrame(r).bytes), toHex(hex(bytes)));

    RecordFault fault = RecordFault::Sum;
    const std::optional<QueuedRequest> back = readBack(hex(bytes), fault);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(fault, RecordFault::None);
    expectCarried(*back, r);
}

TEST(RecordFrames, AFrameThatDoesNotAddUpIsNotRead)
{
    const struct {
        const char *name;
        const char *bytes;
        RecordFault fault;
    } cases[] = {
        {"read_frame", "16 00 00 01 01 00 07 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8D", RecordFault::None},
        {"length_byte_one_more", "17 00 00 01 01 00 07 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8E", RecordFault::Length},
        {"length_byte_one_less", "15 00 00 01 01 00 07 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8C", RecordFault::Length},
        // 21 bytes whose length byte says so: shorter than any request.
        {"shorter_than_a_read", "15 00 00 01 01 00 07 00 00 00 64 00 0A 00 00 00 00 00 00 00 8C", RecordFault::Length},
        {"nothing", "", RecordFault::Length},
        {"sum_off_by_one", "16 00 00 01 01 00 07 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8E", RecordFault::Sum},
        {"a_field_changed_on_the_line", "16 00 00 01 01 00 07 00 00 00 65 00 0A 00 00 00 00 00 00 00 00 8D",
         RecordFault::Sum},
    };
    for (const auto &c : cases) {
        RecordFault fault = RecordFault::None;
        const std::optional<QueuedRequest> r = readBack(hex(c.bytes), fault);
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(r.has_value(), c.fault == RecordFault::None) << c.name;
    }
}

TEST(FramesLimits, StationsThatAreNotAByteHaveNoFrame)
{
    for (const int station : {256, 0x1FF, -1, INT_MIN, INT_MAX}) {
        QueuedRequest r{};
        r.station = station;
        r.length = 1;
        r.data = hex("01 00");
        for (const int area : {1, 7}) {
            r.areaType = area;
            EXPECT_FALSE(buildRtuReadFrame(r).has_value()) << station;
            EXPECT_FALSE(buildRtuWriteFrame(r).has_value()) << station;
            EXPECT_FALSE(buildRecordFrame(r, false).has_value()) << station;
            EXPECT_FALSE(buildRecordFrame(r, true).has_value()) << station;
        }
    }
    QueuedRequest r{};
    r.areaType = 7;
    r.length = 1;
    for (const int station : {0, 255}) {
        r.station = station;
        EXPECT_TRUE(buildRtuReadFrame(r).has_value()) << station;
        EXPECT_TRUE(buildRecordFrame(r, true).has_value()) << station;
    }
}

TEST(FramesLimits, FieldsTruncatedWithoutOverflow)
{
    QueuedRequest r{};
    r.areaType = 7;
    r.station = 0xFF;
    r.startAddress = 2147483647;
    r.length = 125;
    const PendingFrame f = *buildRtuReadFrame(r);
    EXPECT_EQ(toHex(f.bytes.left(6)), "FF 03 FF FF 00 7D"); // the address modulo 65536
    EXPECT_EQ(f.sendLength, 8);
    r.areaType = 1;
    EXPECT_EQ(buildRtuReadFrame(r)->sendLength, 8);
}

// One Modbus request carries at most 125 registers or 250 bytes of bits in
// a read, 123 registers in a write; a record frame's one length byte at most
// 255 bytes. Longer (or negative) blocks have no frame at all.
TEST(FramesLimits, BlocksLongerThanOneRequestCarriesHaveNoFrame)
{
    const struct {
        const char *name;
        int areaType, length;
        bool write, record, built;
        int dataBytes = 0; // record writes: what the length byte must describe
    } cases[] = {
        {"word_read_125", 7, 125, false, false, true},
        {"word_read_126", 7, 126, false, false, false},
        {"bit_read_250_bytes", 1, 250, false, false, true},
        {"bit_read_251_bytes", 1, 251, false, false, false},
        {"negative_read", 7, -1, false, false, false},
        {"register_write_123", 6, 123, true, false, true},
        {"register_write_124", 6, 124, true, false, false},
        {"register_write_128_would_wrap_its_byte_count", 6, 128, true, false, false},
        {"record_word_read_125", 7, 125, false, true, true},
        {"record_word_read_126", 7, 126, false, true, false},
        {"record_bit_read_251_bytes", 0, 251, false, true, false},
        {"record_read_unknown_area_any_16_bit_length", 12, 65535, false, true, true},
        {"record_read_unknown_area_beyond_16_bits", 12, 65536, false, true, false},
        {"record_write_233_data_bytes", 7, 116, true, true, true, 233},
        {"record_write_234_data_bytes", 7, 117, true, true, false, 234},
    };
    for (const auto &c : cases) {
        QueuedRequest r{};
        r.station = 1;
        r.areaType = c.areaType;
        r.length = c.length;
        r.operation = c.write ? 1 : 0;
        if (c.write)
            r.data = QByteArray(c.record ? c.dataBytes : 2 * c.length, '\x01');
        std::optional<PendingFrame> f;
        if (c.record)
            f = buildRecordFrame(r, c.write);
        else
            f = c.write ? buildRtuWriteFrame(r) : buildRtuReadFrame(r);
        EXPECT_EQ(f.has_value(), c.built) << c.name;
        if (f) {
            EXPECT_LE(f->sendLength, 255) << c.name;
        }
    }
}
