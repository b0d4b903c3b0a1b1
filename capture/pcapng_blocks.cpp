#include "pcapng_blocks.h"

#include "byte_order.h"
#include "link_types.h"

namespace capture {

namespace {

constexpr std::uint32_t kVersionMajor = 1;
constexpr std::uint32_t kVersionMinor = 0;
constexpr std::uint32_t kSectionLengthUnknown = 0xFFFFFFFF; // both halves of the 64-bit -1

void padTo32(Bytes &b)
{
    while (b.size() % 4 != 0)
        b.push_back(0);
}

// An option: code, length, the value padded to 32 bits.
void putOption(Bytes &b, std::uint16_t code, const std::uint8_t *value, std::size_t length)
{
    putLe16(b, code);
    putLe16(b, static_cast<std::uint32_t>(length));
    b.insert(b.end(), value, value + length);
    padTo32(b);
}

void putTextOption(Bytes &b, std::uint16_t code, const std::string &text)
{
    putOption(b, code, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

// Every block: type, total length, body, total length again.
Bytes block(std::uint32_t type, const Bytes &body)
{
    const std::uint32_t total = static_cast<std::uint32_t>(body.size() + 12);
    Bytes b;
    b.reserve(total);
    putLe32(b, type);
    putLe32(b, total);
    b.insert(b.end(), body.begin(), body.end());
    putLe32(b, total);
    return b;
}

} // namespace

const char *sideDescription(Side side) { return side == Side::Master ? "Modbus master" : "Modbus slave"; }

// Section header block body:
//
//  offset  value
//   0-3    byte-order magic 1A2B3C4D
//   4-5    major version 1
//   6-7    minor version 0
//   8-15   section length, -1 (not given)
//   16..   shb_userappl (the program), end of options
Bytes sectionHeaderBlock(const std::string &application)
{
    Bytes body;
    putLe32(body, kByteOrderMagic);
    putLe16(body, kVersionMajor);
    putLe16(body, kVersionMinor);
    putLe32(body, kSectionLengthUnknown);
    putLe32(body, kSectionLengthUnknown);
    putTextOption(body, kOptShbUserApplication, application);
    putLe32(body, kOptEnd);
    return block(kBlockSectionHeader, body);
}

// Interface description block body:
//
//  offset  value
//   0-1    link type
//   2-3    reserved, 0
//   4-7    snapshot length
//   8..    if_name (the line), if_description (the recording end),
//          end of options
Bytes interfaceDescriptionBlock(std::uint16_t linkType, const std::string &name, Side side)
{
    Bytes body;
    putLe16(body, linkType);
    putLe16(body, 0);
    putLe32(body, kSnapLength);
    putTextOption(body, kOptIfName, name);
    putTextOption(body, kOptIfDescription, sideDescription(side));
    putLe32(body, kOptEnd);
    return block(kBlockInterfaceDescription, body);
}

// Enhanced packet block body:
//
//  offset  value
//   0-3    interface id (the order of the interface blocks, from 0)
//   4-7    timestamp, high 32 bits (microseconds since 1970)
//   8-11   timestamp, low 32 bits
//   12-15  bytes saved (the whole packet)
//   16-19  bytes on the line (the same)
//   20..   the packet, padded to 32 bits
//   then   opt_comment (when there is one), epb_flags, end of options
Bytes enhancedPacketBlock(std::uint32_t interfaceId, std::uint64_t timeUs, std::uint32_t flags, const Bytes &packet,
                          const std::string &comment)
{
    Bytes body;
    body.reserve(20 + packet.size() + comment.size() + 24);
    putLe32(body, interfaceId);
    putLe32(body, static_cast<std::uint32_t>(timeUs >> 32));
    putLe32(body, static_cast<std::uint32_t>(timeUs & 0xFFFFFFFF));
    putLe32(body, static_cast<std::uint32_t>(packet.size()));
    putLe32(body, static_cast<std::uint32_t>(packet.size()));
    body.insert(body.end(), packet.begin(), packet.end());
    padTo32(body);
    if (!comment.empty())
        putTextOption(body, kOptComment, comment);
    Bytes flagBytes;
    putLe32(flagBytes, flags);
    putOption(body, kOptEpbFlags, flagBytes.data(), flagBytes.size());
    putLe32(body, kOptEnd);
    return block(kBlockEnhancedPacket, body);
}

} // namespace capture
