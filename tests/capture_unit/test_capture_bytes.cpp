// The bytes of each piece of a capture file, as Wireshark reads them (each
// table row was opened in tshark once: checksums good, frames decoded).
#include "capture_hex.h"
#include "capture/byte_order.h"
#include "capture/capture_size.h"
#include "capture/pcap_file.h"
#include "capture/pcapng_blocks.h"
#include "capture/tcp_packet.h"

#include <gtest/gtest.h>

using namespace capture;

namespace {

// build is a plain function pointer, to which a lambda without captures converts, so each row
// keeps the call it tests beside the bytes expected of it.
struct BytesCase {
    const char *name;
    Bytes (*build)();
    const char *bytes;
};

// The expected bytes are compared as text and so have to be in hexOf's form. Adjacent literals are
// joined, which is why each piece but a row's last ends in a space.
const BytesCase kBlocks[] = {
    {"pcap_header_rtu", [] { return pcapFileHeader(147); },
     "D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 93 00 00 00"},
    {"pcap_record_exception_reply",
     [] { return pcapRecord(1767000000123456ULL, bytesOf("01 83 02 C0 F1")); },
     "C0 47 52 69 40 E2 01 00 05 00 00 00 05 00 00 00 01 83 02 C0 F1"},
    {"pcapng_section_header", [] { return sectionHeaderBlock("qx768-sim 1.0.0"); },
     "0A 0D 0D 0A 34 00 00 00 4D 3C 2B 1A 01 00 00 00 FF FF FF FF FF FF FF FF "
     "04 00 0F 00 71 78 37 36 38 2D 73 69 6D 20 31 2E 30 2E 30 00 00 00 00 00 34 00 00 00"},
    {"pcapng_interface_slave_side", [] { return interfaceDescriptionBlock(147, "/dev/pts/3", Side::Slave); },
     "01 00 00 00 38 00 00 00 93 00 00 00 FF FF 00 00 02 00 0A 00 2F 64 65 76 2F 70 74 73 2F 33 00 00 "
     "03 00 0C 00 4D 6F 64 62 75 73 20 73 6C 61 76 65 00 00 00 00 38 00 00 00"},
    // 9 bytes padded to 12, the comment to 8, then the inbound flag.
    {"pcapng_packet_with_comment",
     [] {
         // The timestamp is one 64-bit count, stored as its high half 0x0006489D and then its low
         // half 0x2A3B1C05, each in little-endian order.
         return enhancedPacketBlock(0, 0x0006489D2A3B1C05ULL, kFlagInbound, bytesOf("01 03 00 64 00 02 85 D4 11"),
                                    "bad CRC");
     },
     "06 00 00 00 44 00 00 00 00 00 00 00 9D 48 06 00 05 1C 3B 2A 09 00 00 00 09 00 00 00 "
     "01 03 00 64 00 02 85 D4 11 00 00 00 01 00 07 00 62 61 64 20 43 52 43 00 "
     "02 00 04 00 01 00 00 00 00 00 00 00 44 00 00 00"},
    {"pcapng_packet_without_comment",
     [] { return enhancedPacketBlock(1, 1, kFlagOutbound, bytesOf("01 05"), ""); },
     "06 00 00 00 30 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 "
     "01 05 00 00 02 00 04 00 02 00 00 00 00 00 00 00 30 00 00 00"},
    // Modbus TCP request, master to slave: IPv4 checksum B6B9, TCP 384D.
    {"tcp_request",
     [] {
         // The 12 payload bytes and two headers of 20 make an IPv4 length of 52, or 0x34.
         return tcpPacket({Direction::ToSlave, 49153, 0x10000001, 0x20000001, kTcpPsh | kTcpAck, 7},
                          bytesOf("00 07 00 00 00 06 01 03 00 64 00 02"));
     },
     "02 00 00 00 00 02 02 00 00 00 00 01 08 00 45 00 00 34 00 07 40 00 40 06 B6 B9 C0 00 02 01 "
     "C0 00 02 02 C0 01 01 F6 10 00 00 01 20 00 00 01 50 18 FF FF 38 4D 00 00 "
     "00 07 00 00 00 06 01 03 00 64 00 02"},
    {"tcp_reply",
     [] {
         // The reply acknowledges 0x1000000D, the request's 0x10000001 plus its 12 bytes, and has
         // the master's port 49153 as its destination.
         return tcpPacket({Direction::ToMaster, 49153, 0x20000001, 0x1000000D, kTcpPsh | kTcpAck, 8},
                          bytesOf("00 07 00 00 00 07 01 03 04 04 4C 04 4D"));
     },
     "02 00 00 00 00 01 02 00 00 00 00 02 08 00 45 00 00 35 00 08 40 00 40 06 B6 B7 C0 00 02 02 "
     "C0 00 02 01 01 F6 C0 01 20 00 00 01 10 00 00 0D 50 18 FF FF 9B 9C 00 00 "
     "00 07 00 00 00 07 01 03 04 04 4C 04 4D"},
    // An odd payload: the TCP checksum pads it with a zero byte.
    {"tcp_odd_payload",
     [] { return tcpPacket({Direction::ToMaster, 49152, 5, 9, kTcpPsh | kTcpAck, 1}, bytesOf("01")); },
     "02 00 00 00 00 01 02 00 00 00 00 02 08 00 45 00 00 29 00 01 40 00 40 06 B6 CA C0 00 02 02 "
     "C0 00 02 01 01 F6 C0 00 00 00 00 05 00 00 00 09 50 18 FF FF 68 C3 00 00 01"},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes, so it has to stay in the namespace of the row type.
void PrintTo(const BytesCase &row, std::ostream *os) { *os << row.name; }

class CaptureBytes : public ::testing::TestWithParam<BytesCase> {};

} // namespace

TEST_P(CaptureBytes, AsWiresharkReadsThem)
{
    // Comparing text rather than vectors makes a failure show both sides as readable bytes.
    EXPECT_EQ(hexOf(GetParam().build()), GetParam().bytes);
}

// The row names become part of the test names, so they have to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, CaptureBytes, ::testing::ValuesIn(kBlocks),
                         [](const ::testing::TestParamInfo<BytesCase> &i) { return std::string(i.param.name); });

// Sequence numbers run on by the bytes carried, the handshake's SYNs
// counting one each, and each end acknowledges what the other sent.
TEST(TcpStream, SequenceNumbersFollowTheBytes)
{
    // Ethernet takes 14 bytes and IPv4 20, so TCP starts at 34. Its sequence number lies 4 bytes
    // in, at 38, and the acknowledgement at 42.
    auto seqAck = [](const Bytes &p) {
        return std::make_pair(be32At(&p[38]), be32At(&p[42]));
    };
    TcpStream s(1);
    const std::vector<Bytes> opening = s.handshake();
    ASSERT_EQ(opening.size(), 3u);
    // Offset 47 is byte 13 of the TCP header, which holds the flags.
    EXPECT_EQ(opening[0][47], kTcpSyn);
    EXPECT_EQ(opening[1][47], kTcpSyn | kTcpAck);
    EXPECT_EQ(seqAck(opening[1]).second, seqAck(opening[0]).first + 1);
    // The first packet comes from the master, so its source port at offset 34 is the one given to
    // connection 1: 49152 + 1.
    EXPECT_EQ(be16At(&opening[0][34]), 49153u);
    const Bytes request = s.packet(Direction::ToSlave, Bytes(12, 0));
    const Bytes first = s.packet(Direction::ToMaster, Bytes(7, 0));
    const Bytes second = s.packet(Direction::ToMaster, Bytes(6, 0));
    // The answer came in two packets of 7 and 6 bytes, and this request has to acknowledge both.
    const Bytes next = s.packet(Direction::ToSlave, Bytes(12, 0));
    EXPECT_EQ(seqAck(request), std::make_pair(seqAck(opening[0]).first + 1, seqAck(opening[1]).first + 1));
    EXPECT_EQ(seqAck(first).second, seqAck(request).first + 12);
    EXPECT_EQ(seqAck(second).first, seqAck(first).first + 7);
    EXPECT_EQ(seqAck(next), std::make_pair(seqAck(request).first + 12, seqAck(second).first + 6));
    // Each header's checksum sums to all ones with it in place.
    for (const Bytes &p : {request, first, next})
        EXPECT_EQ(internetChecksum(&p[kEthernetHeaderLength], kIpv4HeaderLength), 0);
}

namespace {

struct SizeCase {
    const char *text;
    std::uint64_t bytes; // 0: refused
};

// Units are powers of 1000; k may be in either case, while 10mb is refused. The bounds themselves
// are accepted, 1000 and 1000GB, and 999 and 1001GB fall just outside. The last row is a number
// too large for 64 bits.
const SizeCase kSizes[] = {
    {"10MB", 10000000},       {"10M", 10000000},       {"500kB", 500000},     {"500KB", 500000},
    {"500k", 500000},         {"1GB", 1000000000},     {"2G", 2000000000},    {"4096", 4096},
    {"1000B", 1000},          {"1000", 1000},          {"999", 0},            {"0MB", 0},
    {"", 0},                  {"MB", 0},               {"10 MB", 0},          {"10mb", 0},
    {"-1MB", 0},              {"1.5MB", 0},            {"10MiB", 0},          {"1000GB", 1000000000000ULL},
    {"1001GB", 0},            {"99999999999999999999999", 0},
};

} // namespace

TEST(CaptureSize, DecimalUnitsWithinBounds)
{
    for (const SizeCase &c : kSizes) {
        const std::optional<std::uint64_t> got = parseCaptureSize(c.text);
        // A refusal reads as 0, which is below the smallest accepted size, so one comparison
        // checks both outcomes.
        EXPECT_EQ(got.value_or(0), c.bytes) << '"' << c.text << '"';
    }
}
