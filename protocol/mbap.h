// The Modbus TCP header (MBAP) before each PDU, big-endian:
//
//   offset  width  value
//   0       2      transaction id (the client's; the server echoes it)
//   2       2      protocol id, 0 for Modbus
//   4       2      length: the bytes that follow, unit id and PDU
//   6       1      unit id
//   7       n      the PDU, function code first
//
// The one writer and reader of these seven bytes for the host, the
// simulator and the captures; each keeps its own verdict on a header that
// does not fit (a bad reply, a stream out of step, bytes kept as they came).
#ifndef OSTREL_PROTOCOL_MBAP_H
#define OSTREL_PROTOCOL_MBAP_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qx768 {

constexpr std::uint16_t kModbusTcpPort = 502;
constexpr std::uint16_t kMbapModbusProtocol = 0;

constexpr std::size_t kMbapHeaderLength = 7;  // unit id included
constexpr std::size_t kMbapLengthCovers = 6;  // the bytes before the length's count begins
constexpr std::size_t kMbapUnitAt = 6;
constexpr std::size_t kMaxMbapPduLength = 253; // what one Modbus PDU carries
// The length field of a frame: the unit id and at least a function code,
// at most the longest PDU.
constexpr std::uint16_t kShortestMbapLength = 2;
constexpr std::uint16_t kLongestMbapLength = 1 + kMaxMbapPduLength;
constexpr std::size_t kMaxMbapFrameLength = kMbapLengthCovers + kLongestMbapLength;

struct MbapHeader {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = kMbapModbusProtocol;
    std::uint16_t length = 0; // unit id and PDU
    std::uint8_t unit = 0;

    bool isModbus() const { return protocol == kMbapModbusProtocol; }
    // Whether the length field can frame a request or a reply.
    bool lengthFrames() const { return length >= kShortestMbapLength && length <= kLongestMbapLength; }
    // The whole frame's bytes, header included, as the length field says.
    std::size_t frameLength() const { return kMbapLengthCovers + length; }
};

// The header at the start of `bytes`; nothing while fewer than its seven
// bytes are there.
std::optional<MbapHeader> readMbap(const std::uint8_t *bytes, std::size_t size);

// The transaction id alone, from the first two bytes.
std::optional<std::uint16_t> readMbapTransaction(const std::uint8_t *bytes, std::size_t size);

// The whole length of the frame whose first bytes are given: 0 while fewer
// than the six up to the length field are there, -1 when the length field
// cannot frame one (see lengthFrames).
int mbapFrameLength(const std::uint8_t *bytes, std::size_t size);

// Writes the seven header bytes at `into`, for a frame made in place.
inline void writeMbap(std::uint8_t *into, const MbapHeader &h)
{
    into[0] = static_cast<std::uint8_t>(h.transaction >> 8);
    into[1] = static_cast<std::uint8_t>(h.transaction & 0xFFu);
    into[2] = static_cast<std::uint8_t>(h.protocol >> 8);
    into[3] = static_cast<std::uint8_t>(h.protocol & 0xFFu);
    into[4] = static_cast<std::uint8_t>(h.length >> 8);
    into[5] = static_cast<std::uint8_t>(h.length & 0xFFu);
    into[kMbapUnitAt] = h.unit;
}

// Appends the seven header bytes. A template so that the simulator's byte
// vectors and the host's byte arrays share it.
template <typename Bytes> void appendMbap(Bytes &frame, const MbapHeader &h)
{
    using Byte = typename Bytes::value_type;
    std::uint8_t header[kMbapHeaderLength];
    writeMbap(header, h);
    for (const std::uint8_t b : header)
        frame.push_back(static_cast<Byte>(b));
}

} // namespace qx768

#endif
