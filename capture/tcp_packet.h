// Modbus TCP in a capture: each stretch of MBAP bytes that crossed the
// connection becomes an Ethernet, IPv4 and TCP packet between two fixed
// addresses, with sequence numbers that advance by the bytes carried, so
// that Wireshark follows the stream, reassembles a frame split over
// packets, and decodes port 502 as Modbus TCP with no setting.
//
// The addresses (documentation ones: they name no real host):
//
//   end      MAC                IPv4        TCP port
//   master   02:00:00:00:00:01  192.0.2.1   49152 + connection number
//   slave    02:00:00:00:00:02  192.0.2.2   502
//
// Each connection is a stream of its own, opened with the three packets of
// a TCP handshake; its number counts from 0 per line.
#ifndef QX768_CAPTURE_TCP_PACKET_H
#define QX768_CAPTURE_TCP_PACKET_H

#include "capture_types.h"

namespace capture {

struct TcpAddresses {
    std::uint8_t masterMac[6], slaveMac[6];
    std::uint32_t masterIp, slaveIp;
    std::uint16_t firstMasterPort, slavePort;
};
extern const TcpAddresses kTcpAddresses;

constexpr std::size_t kEthernetHeaderLength = 14;
constexpr std::size_t kIpv4HeaderLength = 20;
constexpr std::size_t kTcpHeaderLength = 20;
constexpr std::size_t kTcpPacketOverhead = kEthernetHeaderLength + kIpv4HeaderLength + kTcpHeaderLength;

// The packets that open a connection: SYN, SYN-ACK, ACK.
constexpr int kHandshakePackets = 3;

// TCP flags.
constexpr std::uint8_t kTcpSyn = 0x02;
constexpr std::uint8_t kTcpPsh = 0x08;
constexpr std::uint8_t kTcpAck = 0x10;

struct TcpSegment {
    Direction direction;
    std::uint16_t masterPort;
    std::uint32_t seq, ack;
    std::uint8_t flags;
    std::uint16_t ipId;
};

// The whole Ethernet frame of one segment, checksums filled in.
Bytes tcpPacket(const TcpSegment &segment, const Bytes &payload);

// The internet checksum (RFC 1071) of the bytes, as it goes in the header.
std::uint16_t internetChecksum(const std::uint8_t *bytes, std::size_t length, std::uint32_t sum = 0);

// One connection's sequence numbers and IP ids.
class TcpStream {
public:
    explicit TcpStream(int connection);
    // The handshake's packets (kHandshakePackets): SYN, SYN-ACK, ACK.
    std::vector<Bytes> handshake();
    // The packet carrying `payload` in the given direction.
    Bytes packet(Direction direction, const Bytes &payload);

private:
    Bytes segment(Direction direction, std::uint8_t flags, const Bytes &payload);

    std::uint16_t masterPort;
    std::uint32_t masterSeq, slaveSeq; // the next byte each end sends
    std::uint16_t ipId = 1;
};

} // namespace capture

#endif
