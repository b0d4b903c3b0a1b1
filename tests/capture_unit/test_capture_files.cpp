// Capture files written and read back: what goes in comes out, rotation
// keeps the newest files whole, and a write that fails is said.
#include "capture_hex.h"
#include "capture/capture_reader.h"
#include "capture/capture_writer.h"
#include "capture/line_capture.h"
#include "capture/link_types.h"
#include "capture/pcap_file.h"
#include "capture/pcapng_blocks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace capture;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kT0 = 1767000000000000ULL; // 2025-12-29, in microseconds

// A folder that lasts as long as the object and is removed with all that is in it. Writers into it
// are declared later or in an inner block, so their files are closed before the removal.
class TempFolder {
public:
    TempFolder()
    {
        static int counter = 0;
        // The seed, the object's address and a counter are joined so that tests running at once,
        // in one process or in several, are unlikely to meet in the same folder.
        path = fs::temp_directory_path() /
               ("qx768-capture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" + std::to_string(++counter));
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string file(const char *name) const { return (path / name).string(); }
    fs::path path;
};

// side is the end the capture is taken from; it decides whether a given direction is stored as
// inbound or as outbound.
CaptureSettings settingsFor(const std::string &path, Side side, std::uint64_t maxBytes = 0)
{
    CaptureSettings s;
    s.path = path;
    s.side = side;
    s.maxBytes = maxBytes;
    s.application = "capture test";
    return s;
}

// A failed read is noted without ending the test, since ASSERT macros need a function returning
// void. Callers therefore check the number of frames before they index into them.
std::vector<CapturedFrame> readBack(const std::string &path)
{
    std::vector<CapturedFrame> frames;
    std::string error;
    EXPECT_TRUE(readCapture(path, frames, error)) << error;
    return frames;
}

// One frame as it is handed to the writer and expected back. bytes has to be in hexOf's form,
// because it is also compared as text.
struct Written {
    LineKind kind;
    std::uint64_t timeUs;
    Direction direction;
    const char *bytes;
    const char *comment;
};

// An RTU exchange with a CRC error and its retry; a Modbus TCP reply that
// came in two pieces.
const Written kTraffic[] = {
    {LineKind::Rtu, kT0, Direction::ToSlave, "01 03 00 64 00 02 85 D4", ""},
    {LineKind::Rtu, kT0 + 9000, Direction::ToMaster, "01 03 04 04 4C 04 4D F8 20", "CRC error; sent again"},
    {LineKind::Rtu, kT0 + 20000, Direction::ToSlave, "01 03 00 64 00 02 85 D4", ""},
    {LineKind::Rtu, kT0 + 29001, Direction::ToMaster, "01 03 04 04 4C 04 4D F8 21", "good"},
    {LineKind::ModbusTcp, kT0 + 40000, Direction::ToSlave, "00 01 00 00 00 06 01 03 00 64 00 02", ""},
    {LineKind::ModbusTcp, kT0 + 41000, Direction::ToMaster, "00 01 00 00 00 07 01 03", ""},
    {LineKind::ModbusTcp, kT0 + 41500, Direction::ToMaster, "04 04 4C 04 4D", "good"},
};

// Both lines share one writer. Interfaces are numbered in the order the lines are made, so RTU
// gets 0 and Modbus TCP gets 1; the check of interfaceId relies on that order.
void writeTraffic(CaptureWriter &w)
{
    LineCapture rtu(w, LineKind::Rtu, "/dev/pts/3");
    LineCapture tcp(w, LineKind::ModbusTcp, "127.0.0.1:1502");
    for (const Written &x : kTraffic)
        (x.kind == LineKind::Rtu ? rtu : tcp).frame(x.timeUs, x.direction, bytesOf(x.bytes), x.comment);
}

} // namespace

TEST(CaptureFiles, PcapngKeepsTimesDirectionsAndCommentsFromEitherEnd)
{
    // pcapng stores a direction as seen from the capturing end: a request is outbound for the
    // master and inbound for the slave. Both files have to read back with the same directions.
    for (Side side : {Side::Master, Side::Slave}) {
        SCOPED_TRACE(side == Side::Master ? "master" : "slave");
        TempFolder dir;
        const std::string path = dir.file("line.pcapng");
        {
            // The inner block destroys the writer, and so completes the file, before it is read.
            CaptureWriter w;
            std::string error;
            ASSERT_TRUE(w.open(settingsFor(path, side), error)) << error;
            writeTraffic(w);
            EXPECT_FALSE(w.failed()) << w.error();
            // The 7 frames and 3 handshake packets make 10 records. The reader gives back only the
            // 7 that carry Modbus bytes.
            EXPECT_EQ(w.written(), std::size(kTraffic) + 3); // and the TCP handshake
        }
        const std::vector<CapturedFrame> frames = readBack(path);
        ASSERT_EQ(frames.size(), std::size(kTraffic));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const Written &x = kTraffic[i];
            EXPECT_EQ(frames[i].kind, x.kind);
            EXPECT_EQ(frames[i].interfaceId, x.kind == LineKind::Rtu ? 0 : 1);
            EXPECT_EQ(frames[i].timeUs, x.timeUs);
            EXPECT_TRUE(frames[i].directionKnown);
            EXPECT_EQ(frames[i].direction, x.direction);
            EXPECT_EQ(hexOf(frames[i].bytes), x.bytes);
            EXPECT_EQ(frames[i].comment, x.comment);
            // A Modbus TCP frame carries the number of its connection, here the master's port
            // 49152; a frame of a serial line carries 0.
            EXPECT_EQ(frames[i].stream, x.kind == LineKind::Rtu ? 0 : 49152);
        }
    }
}

TEST(CaptureFiles, PcapHoldsOneKindOfLineAndNoDirection)
{
    TempFolder dir;
    // The extension selects the format whatever its case. A pcap file has a single header, which
    // names one link type for all its records.
    const std::string path = dir.file("line.PCAP");
    {
        CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(settingsFor(path, Side::Master), error)) << error;
        LineCapture rtu(w, LineKind::Rtu, "/dev/ttyUSB0");
        // A second kind of line is refused with -1 and an error that points to .pcapng, while the
        // line already added goes on recording.
        EXPECT_EQ(w.addInterface(LineKind::ModbusTcp, "gateway"), -1);
        EXPECT_NE(w.error().find(".pcapng"), std::string::npos) << w.error();
        rtu.frame(kT0 + 1, Direction::ToSlave, bytesOf("01 03 00 64 00 02 85 D4"), "not kept");
        // A pcap record splits its time into seconds and a fraction. 1,999,999 microseconds past
        // kT0 is 1 second and 999,999 microseconds, the largest fraction there can be.
        rtu.frame(kT0 + 1999999, Direction::ToMaster, bytesOf("01 83 02 C0 F1"), "not kept");
    }
    const std::vector<CapturedFrame> frames = readBack(path);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].timeUs, kT0 + 1999999);
    EXPECT_EQ(hexOf(frames[1].bytes), "01 83 02 C0 F1");
    // A pcap record has no field for a direction or a comment, so the reader has to say that the
    // direction is unknown instead of giving a default as fact.
    EXPECT_FALSE(frames[0].directionKnown);
    EXPECT_TRUE(frames[0].comment.empty());
}

TEST(CaptureFiles, RotationKeepsTheNewestFilesEachWholeAndNothingBetweenThemLost)
{
    TempFolder dir;
    const std::string path = dir.file("plant.pcapng");
    constexpr int kRecords = 400;
    {
        CaptureWriter w;
        std::string error;
        // The limit of 1000 bytes is small enough to spread the 400 records over many files.
        ASSERT_TRUE(w.open(settingsFor(path, Side::Slave, 1000), error)) << error;
        LineCapture rtu(w, LineKind::Rtu, "/dev/pts/3");
        // Each record carries its number in bytes 2 and 3, high byte first: 300 is written as 01
        // 2C and read back below as 1 << 8 | 44.
        for (int i = 0; i < kRecords; ++i)
            rtu.frame(kT0 + static_cast<std::uint64_t>(i), Direction::ToSlave,
                      {0x01, 0x03, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0, 1, 0, 0},
                      "");
        EXPECT_FALSE(w.failed()) << w.error();
    }
    EXPECT_EQ(rotatedName(path, 3), dir.file("plant.3.pcapng"));
    // Kept files are numbered from 0, the newest, to kKeptFiles - 1, the oldest, so none may bear
    // the number kKeptFiles.
    EXPECT_FALSE(fs::exists(rotatedName(path, kKeptFiles)));
    // Oldest first: each file's records follow the one before's.
    int expected = -1;
    for (int n = kKeptFiles - 1; n >= 0; --n) {
        SCOPED_TRACE(rotatedName(path, n));
        ASSERT_TRUE(fs::exists(rotatedName(path, n)));
        EXPECT_LE(fs::file_size(rotatedName(path, n)), 1000u);
        const std::vector<CapturedFrame> frames = readBack(rotatedName(path, n));
        ASSERT_FALSE(frames.empty());
        for (const CapturedFrame &f : frames) {
            const int i = f.bytes[2] << 8 | f.bytes[3];
            // While expected is -1 no record has been seen: the oldest kept file may begin at any
            // number, since files before it may be gone. From then on each number has to follow
            // the last, from one file to the next too.
            if (expected >= 0) {
                EXPECT_EQ(i, expected);
            }
            expected = i + 1;
            EXPECT_TRUE(f.directionKnown); // each file has its own headers
        }
    }
    // The last record is number 399, which leaves expected at 400; a smaller value would mean that
    // the newest records were lost.
    EXPECT_EQ(expected, kRecords);
}

TEST(CaptureFiles, NamesOfTheFormatAndOfRotatedFiles)
{
    EXPECT_EQ(formatOfName("a/b.pcap"), FileFormat::Pcap);
    EXPECT_EQ(formatOfName("b.Pcap"), FileFormat::Pcap);
    EXPECT_EQ(formatOfName("b.pcapng"), FileFormat::Pcapng);
    // A name without a .pcap extension of its own means pcapng, be it the bare word or a file in a
    // folder whose name ends that way.
    EXPECT_EQ(formatOfName("pcap"), FileFormat::Pcapng);
    EXPECT_EQ(formatOfName("d.pcap/b"), FileFormat::Pcapng);
    EXPECT_EQ(rotatedName("cap/plant.pcap", 2), "cap/plant.2.pcap");
    // Only a dot inside the last part of the path starts an extension. One in a folder's name or
    // at the very start of the file's name does not, so the number goes at the end.
    EXPECT_EQ(rotatedName("cap.d/plant", 2), "cap.d/plant.2");
    EXPECT_EQ(rotatedName(".hidden", 1), ".hidden.1");
    EXPECT_EQ(rotatedName("C:\\logs\\plant.pcapng", 9), "C:\\logs\\plant.9.pcapng");
}

TEST(CaptureFiles, AFailedWriteIsKeptAndEveryLostRecordCounted)
{
#ifdef __linux__
    CaptureWriter w;
    std::string error;
    // /dev/full takes the open and refuses every byte.
    ASSERT_TRUE(!w.open(settingsFor("/dev/full", Side::Master), error) || w.failed());
    // The refusal may show in the result of open or only in failed(), but the writer's error has
    // to name the file either way.
    EXPECT_NE(w.error().find("/dev/full"), std::string::npos) << w.error();
    LineCapture rtu(w, LineKind::Rtu, "x");
    // A writer that has failed still takes frames: each returns false and adds one to lost, so
    // these two make 2 while written stays 0.
    EXPECT_FALSE(rtu.frame(kT0, Direction::ToSlave, bytesOf("01 03 00 64 00 02 85 D4"), ""));
    EXPECT_FALSE(rtu.frame(kT0, Direction::ToMaster, bytesOf("01 83 02 C0 F1"), ""));
    EXPECT_EQ(w.lost(), 2u);
    EXPECT_EQ(w.written(), 0u);
#else
    GTEST_SKIP() << "needs /dev/full";
#endif
    TempFolder dir;
    // Folders are not created on the way, so a path through one that does not exist fails at open,
    // and error says so.
    CaptureWriter none;
    EXPECT_FALSE(none.open(settingsFor(dir.file("no/such/folder/x.pcapng"), Side::Master), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

namespace {

// error is a part of the expected message, not the whole of it, so the wording around it can
// change without breaking the row.
struct BadFileCase {
    const char *name;
    const char *bytes;
    const char *error;
};

// Byte offsets in the expected messages count from the start of the file: 24 is just past a pcap
// file header and 28 just past the shortest section header, where the cut record begins. The rows
// of 4 GiB and 256 MiB claim those lengths with only a few bytes behind them; a reader that made
// room before checking would ask for that much memory.
const BadFileCase kBadFiles[] = {
    {"empty", "", "neither"},
    {"text", "48 65 6C 6C 6F 20 77 6F 72 6C 64 0A", "neither"},
    {"pcap_record_header_cut",
     "D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 93 00 00 00 01 00 00 00", "cut short"},
    {"pcap_record_longer_than_the_file",
     "D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 93 00 00 00 "
     "01 00 00 00 00 00 00 00 08 00 00 00 08 00 00 00 01 03 00",
     "cut short"},
    {"pcapng_block_cut", "0A 0D 0D 0A 34 00 00 00 4D 3C 2B 1A 01 00 00 00", "cut short"},
    {"pcapng_bad_byte_order", "0A 0D 0D 0A 1C 00 00 00 11 22 33 44 01 00 00 00 FF FF FF FF FF FF FF FF 1C 00 00 00",
     "not a pcapng section"},
    {"pcapng_block_of_a_bad_length", "0A 0D 0D 0A 1D 00 00 00 4D 3C 2B 1A 01 00 00 00", "bad length"},
    {"pcapng_section_longer_than_a_capture_has", "0A 0D 0D 0A FC FF FF 7F 4D 3C 2B 1A 01 00 00 00", "longer than"},
    {"pcap_record_of_4_GiB", "D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 93 00 00 00 "
                             "01 00 00 00 00 00 00 00 F0 FF FF FF F0 FF FF FF 01 03 00",
     "cut short at byte 24"},
    {"pcapng_packet_of_256_MiB_cut",
     "0A 0D 0D 0A 1C 00 00 00 4D 3C 2B 1A 01 00 00 00 FF FF FF FF FF FF FF FF 1C 00 00 00 "
     "06 00 00 00 00 00 00 10 00 00 00 00",
     "cut short at byte 28"},
    {"pcapng_packet_of_interface_32768",
     "0A 0D 0D 0A 1C 00 00 00 4D 3C 2B 1A 01 00 00 00 FF FF FF FF FF FF FF FF 1C 00 00 00 "
     "06 00 00 00 20 00 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00",
     "no interface"},
    {"pcapng_packet_of_no_interface",
     "0A 0D 0D 0A 1C 00 00 00 4D 3C 2B 1A 01 00 00 00 FF FF FF FF FF FF FF FF 1C 00 00 00 "
     "06 00 00 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00",
     "no interface"},
};

} // namespace

TEST(CaptureFiles, BrokenFilesAreRefusedWithWhereTheyBreak)
{
    // The loop goes on past a failing row, so each message carries the row's name to tell them
    // apart.
    for (const BadFileCase &c : kBadFiles) {
        std::vector<CapturedFrame> frames;
        std::string error;
        EXPECT_FALSE(parseCapture(bytesOf(c.bytes), frames, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

// A big-endian pcap with nanosecond timestamps, as another machine may write it.
TEST(CaptureFiles, BigEndianNanosecondPcapIsRead)
{
    const Bytes file = bytesOf("A1 B2 3C 4D 00 02 00 04 00 00 00 00 00 00 00 00 00 00 FF FF 00 00 00 93 "
                               "69 52 47 C0 07 5B CD 15 00 00 00 05 00 00 00 05 01 83 02 C0 F1");
    std::vector<CapturedFrame> frames;
    std::string error;
    ASSERT_TRUE(parseCapture(file, frames, error)) << error;
    ASSERT_EQ(frames.size(), 1u);
    // The record's fraction is 123,456,789 nanoseconds, which reads as 123,456 microseconds with
    // the remainder cut off.
    EXPECT_EQ(frames[0].timeUs, kT0 + 123456);
    EXPECT_EQ(hexOf(frames[0].bytes), "01 83 02 C0 F1");
}

// Records longer than any Modbus frame are passed over unread, whole or
// not: a record of 65,536 bytes that is all there is leaves a file with no
// frame, not one cut short, and the records after one are read.
TEST(CaptureFiles, OverlongRecordsArePassedOverAndTheRestIsRead)
{
    const Bytes frame = bytesOf("01 03 00 64 00 02 85 D4");
    Bytes alone = pcapFileHeader(kLinkTypeRtu);
    const Bytes big = pcapRecord(kT0, Bytes(65536, 0x55));
    alone.insert(alone.end(), big.begin(), big.end());
    // The copy is taken before the short record is added, so the two files differ in that record
    // alone.
    Bytes followed = alone;
    const Bytes small = pcapRecord(kT0 + 10, frame);
    followed.insert(followed.end(), small.begin(), small.end());
    Bytes empty = pcapFileHeader(kLinkTypeRtu);
    for (int i = 0; i < 3; ++i) { // records of no bytes
        const Bytes none = pcapRecord(kT0, Bytes());
        empty.insert(empty.end(), none.begin(), none.end());
    }
    const struct {
        const char *name;
        // A reference, not a copy: the vectors above have to outlive the table.
        const Bytes &file;
        std::size_t frames;
    } cases[] = {{"65536 bytes alone", alone, 0}, {"65536 bytes, then a frame", followed, 1}, {"empty records", empty, 0}};
    for (const auto &c : cases) {
        std::vector<CapturedFrame> frames;
        std::string error;
        EXPECT_TRUE(parseCapture(c.file, frames, error)) << c.name << ": " << error;
        ASSERT_EQ(frames.size(), c.frames) << c.name;
        if (c.frames == 1) {
            EXPECT_EQ(hexOf(frames[0].bytes), hexOf(frame));
        }
    }
}

// The file read in pieces of any size gives what it gives read whole.
TEST(CaptureFiles, AFileReadInPiecesGivesTheSameFrames)
{
    // The file holds two sections. Interface numbers start again in each, so interface 0 of the
    // last packet is b, on the slave's side, and no longer a.
    Bytes file = sectionHeaderBlock("pieces");
    for (const Bytes &b : {interfaceDescriptionBlock(kLinkTypeRtu, "a", Side::Master),
                           enhancedPacketBlock(0, kT0, kFlagOutbound, bytesOf("01 03 00 64 00 02 85 D4"), "sent"),
                           enhancedPacketBlock(0, kT0 + 5, kFlagInbound, bytesOf("01 83 02 C0 F1"), ""),
                           sectionHeaderBlock("second"),
                           interfaceDescriptionBlock(kLinkTypeRtu, "b", Side::Slave),
                           enhancedPacketBlock(0, kT0 + 9, kFlagInbound, bytesOf("02 03 00 64 00 02 85 E7"), "")})
        file.insert(file.end(), b.begin(), b.end());
    std::vector<CapturedFrame> whole;
    std::string error;
    ASSERT_TRUE(parseCapture(file, whole, error)) << error;
    ASSERT_EQ(whole.size(), 3u);
    // Pieces of one byte split every field, 3 and 7 fall out of step with pcapng's 4-byte
    // alignment, and 64 is longer than the first block, so one piece holds the end of a block and
    // the start of the next.
    for (std::size_t piece : {1u, 3u, 7u, 64u}) {
        CaptureParser parser;
        std::vector<CapturedFrame> frames;
        for (std::size_t at = 0; at < file.size(); at += piece)
            ASSERT_TRUE(parser.push(file.data() + at, std::min(piece, file.size() - at), frames, error)) << error;
        // A parser fed in pieces cannot know from push that no more bytes will come; finish tells
        // it, and has to succeed when the last block was whole.
        ASSERT_TRUE(parser.finish(error)) << error;
        ASSERT_EQ(frames.size(), whole.size()) << piece;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(hexOf(frames[i].bytes), hexOf(whole[i].bytes)) << piece;
            EXPECT_EQ(frames[i].timeUs, whole[i].timeUs) << piece;
            EXPECT_EQ(frames[i].direction, whole[i].direction) << piece;
            EXPECT_EQ(frames[i].comment, whole[i].comment) << piece;
        }
    }
    // The second and third frames are both flagged inbound, yet run opposite ways: inbound is from
    // the slave at the master's end and from the master at the slave's. The third is right only if
    // the second section's interface replaced the first's.
    EXPECT_EQ(whole[0].direction, Direction::ToSlave);
    EXPECT_EQ(whole[1].direction, Direction::ToMaster);
    EXPECT_EQ(whole[2].direction, Direction::ToSlave);
}
