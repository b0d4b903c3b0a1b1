/*
 * Synthesizes the Ethernet frames of a TCP conversation between two fixed ends. TcpStream holds
 * both ends' sequence numbers; handshake() and packet() go through segment(), which takes the
 * current numbers, advances them and has tcpPacket() lay out the bytes. Checksums are filled in
 * last, through internetChecksum(). Order matters: handshake() comes before the first packet(),
 * and segments are made in the order they are to appear, since each acknowledges what the other
 * end has sent so far.
 */
#include "tcp_packet.h"

#include "byte_order.h"

#include "protocol/mbap.h"

namespace capture {

const TcpAddresses kTcpAddresses = {
    {0x02, 0x00, 0x00, 0x00, 0x00, 0x01},
    {0x02, 0x00, 0x00, 0x00, 0x00, 0x02},
    0xC0000201, // 192.0.2.1
    0xC0000202, // 192.0.2.2
    49152,
    qx768::kModbusTcpPort,
};

namespace {

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint8_t kIpv4VersionAndLength = 0x45; // version 4, 5 words
constexpr std::uint16_t kDontFragment = 0x4000;
constexpr std::uint8_t kTtl = 64;
constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint8_t kTcpDataOffset = 5 << 4; // 5 words, no options
constexpr std::uint16_t kWindow = 65535;
// Initial sequence numbers, arbitrary: Wireshark shows them relative.
constexpr std::uint32_t kMasterIsn = 0x10000000;
constexpr std::uint32_t kSlaveIsn = 0x20000000;
// Offsets from the start of the Ethernet frame: 14 + 10 = 24 here, 14 + 20 + 16 = 50 for TCP.
constexpr std::size_t kIpChecksumAt = kEthernetHeaderLength + 10;
constexpr std::size_t kTcpChecksumAt = kEthernetHeaderLength + kIpv4HeaderLength + 16;

void putMac(Bytes &b, const std::uint8_t *mac) { b.insert(b.end(), mac, mac + 6); }

} // namespace

// Sums big-endian 16-bit words; `sum` seeds the total with words that are not in the buffer, such
// as the pseudo header.
std::uint16_t internetChecksum(const std::uint8_t *bytes, std::size_t length, std::uint32_t sum)
{
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += be16At(bytes + i);
    // An odd last byte counts as the high half of a zero-padded word: AB adds AB00.
    if (length % 2 != 0)
        sum += static_cast<std::uint32_t>(bytes[length - 1]) << 8;
    // One fold can carry again: 2FFFF becomes 10001, then 0002, and the result is FFFD.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Ethernet II, IPv4 and TCP headers before the payload:
//
//  offset  width  value
//   0      6      destination MAC
//   6      6      source MAC
//   12     2      0800 (IPv4)
//   14     1      45: version 4, header of 5 words
//   15     1      00
//   16     2      IPv4 length: 20 + 20 + payload
//   18     2      identification, counted per packet and direction
//   20     2      4000: don't fragment
//   22     1      time to live 64
//   23     1      06: TCP
//   24     2      IPv4 header checksum
//   26     4      source address
//   30     4      destination address
//   34     2      source port
//   36     2      destination port
//   38     4      sequence number
//   42     4      acknowledgement number
//   46     1      50: header of 5 words
//   47     1      flags
//   48     2      window 65535
//   50     2      TCP checksum, over the pseudo header, header and payload
//   52     2      urgent pointer 0
//   54..          payload
Bytes tcpPacket(const TcpSegment &s, const Bytes &payload)
{
    const TcpAddresses &a = kTcpAddresses;
    const bool toSlave = s.direction == Direction::ToSlave;
    const std::uint32_t srcIp = toSlave ? a.masterIp : a.slaveIp;
    const std::uint32_t dstIp = toSlave ? a.slaveIp : a.masterIp;
    const std::size_t tcpLength = kTcpHeaderLength + payload.size();
    Bytes b;
    b.reserve(kTcpPacketOverhead + payload.size());
    putMac(b, toSlave ? a.slaveMac : a.masterMac);
    putMac(b, toSlave ? a.masterMac : a.slaveMac);
    putBe16(b, kEtherTypeIpv4);
    b.push_back(kIpv4VersionAndLength);
    b.push_back(0);
    putBe16(b, static_cast<std::uint32_t>(kIpv4HeaderLength + tcpLength));
    putBe16(b, s.ipId);
    putBe16(b, kDontFragment);
    b.push_back(kTtl);
    b.push_back(kProtocolTcp);
    // Must be zero while the header is summed, or it would count into its own checksum; the TCP
    // field below likewise.
    putBe16(b, 0);
    putBe32(b, srcIp);
    putBe32(b, dstIp);
    putBe16(b, toSlave ? s.masterPort : a.slavePort);
    putBe16(b, toSlave ? a.slavePort : s.masterPort);
    putBe32(b, s.seq);
    putBe32(b, s.ack);
    b.push_back(kTcpDataOffset);
    b.push_back(s.flags);
    putBe16(b, kWindow);
    putBe16(b, 0);
    putBe16(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());

    const std::uint16_t ipSum = internetChecksum(b.data() + kEthernetHeaderLength, kIpv4HeaderLength);
    b[kIpChecksumAt] = static_cast<std::uint8_t>(ipSum >> 8);
    b[kIpChecksumAt + 1] = static_cast<std::uint8_t>(ipSum);
    // The pseudo header: both addresses, the protocol and the TCP length.
    const std::uint32_t pseudo = (srcIp >> 16) + (srcIp & 0xFFFF) + (dstIp >> 16) + (dstIp & 0xFFFF) + kProtocolTcp +
                                 static_cast<std::uint32_t>(tcpLength);
    // Runs from the TCP header to the payload's end, so the payload has to be in place already.
    const std::uint16_t tcpSum =
        internetChecksum(b.data() + kEthernetHeaderLength + kIpv4HeaderLength, tcpLength, pseudo);
    b[kTcpChecksumAt] = static_cast<std::uint8_t>(tcpSum >> 8);
    b[kTcpChecksumAt + 1] = static_cast<std::uint8_t>(tcpSum);
    return b;
}

// The modulo keeps ports within 49152 to 65535 for numbers from 0: 16383 gives 65535, 16384 gives
// 49152 again.
TcpStream::TcpStream(int connection)
    : masterPort(static_cast<std::uint16_t>(kTcpAddresses.firstMasterPort + connection % 16384)),
      masterSeq(kMasterIsn), slaveSeq(kSlaveIsn)
{
}

Bytes TcpStream::segment(Direction d, std::uint8_t flags, const Bytes &payload)
{
    const bool toSlave = d == Direction::ToSlave;
    // A reference, so that the advance below reaches the member; s holds the old value by then.
    std::uint32_t &seq = toSlave ? masterSeq : slaveSeq;
    const std::uint32_t ack = toSlave ? slaveSeq : masterSeq;
    const TcpSegment s{d, masterPort, seq, (flags & kTcpAck) ? ack : 0, flags, ipId++};
    // A SYN takes up one sequence number though it carries no bytes.
    seq += static_cast<std::uint32_t>(payload.size()) + ((flags & kTcpSyn) ? 1 : 0);
    return tcpPacket(s, payload);
}

// The master sends 10000000 (hex); the slave answers with 20000000, acknowledging 10000001; the
// master's ACK carries 10000001 and 20000001. That ACK advances nothing, so the master's data also
// starts at 10000001.
std::vector<Bytes> TcpStream::handshake()
{
    std::vector<Bytes> packets;
    packets.push_back(segment(Direction::ToSlave, kTcpSyn, {}));
    packets.push_back(segment(Direction::ToMaster, kTcpSyn | kTcpAck, {}));
    packets.push_back(segment(Direction::ToSlave, kTcpAck, {}));
    return packets;
}

Bytes TcpStream::packet(Direction d, const Bytes &payload) { return segment(d, kTcpPsh | kTcpAck, payload); }

} // namespace capture
