// pcapng, the format that carries what pcap cannot: several interfaces in
// one file (one per line, each with its own link type), a direction per
// packet and a comment per packet (the verdict). Blocks are written in
// little-endian order; timestamps keep the default resolution, microseconds.
#ifndef QX768_CAPTURE_PCAPNG_BLOCKS_H
#define QX768_CAPTURE_PCAPNG_BLOCKS_H

#include "capture_types.h"

#include <string>

namespace capture {

constexpr std::uint32_t kBlockSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kBlockInterfaceDescription = 1;
constexpr std::uint32_t kBlockEnhancedPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

// Option codes.
constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kOptShbUserApplication = 4;
constexpr std::uint16_t kOptIfName = 2;
constexpr std::uint16_t kOptIfDescription = 3;
constexpr std::uint16_t kOptEpbFlags = 2;

// epb_flags bits 0-1: the packet's direction as seen by the interface.
constexpr std::uint32_t kFlagInbound = 1;
constexpr std::uint32_t kFlagOutbound = 2;
constexpr std::uint32_t kFlagDirectionMask = 3;

// The interface description that tells which end recorded the line, so a
// reader knows which of inbound and outbound are the requests.
const char *sideDescription(Side side);

Bytes sectionHeaderBlock(const std::string &application);
Bytes interfaceDescriptionBlock(std::uint16_t linkType, const std::string &name, Side side);
// `flags`: kFlagInbound or kFlagOutbound; an empty comment is left out.
Bytes enhancedPacketBlock(std::uint32_t interfaceId, std::uint64_t timeUs, std::uint32_t flags, const Bytes &packet,
                          const std::string &comment);

} // namespace capture

#endif
