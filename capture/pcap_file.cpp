#include "pcap_file.h"

#include "byte_order.h"
#include "link_types.h"

namespace capture {

namespace {

constexpr std::uint32_t kVersionMajor = 2;
constexpr std::uint32_t kVersionMinor = 4;
constexpr std::uint64_t kUsPerSecond = 1000000;

} // namespace

// File header, 24 bytes, little-endian:
//
//  offset  value
//   0-3    magic A1B2C3D4 (microsecond timestamps)
//   4-5    major version 2
//   6-7    minor version 4
//   8-11   time zone correction, 0
//   12-15  timestamp accuracy, 0
//   16-19  snapshot length
//   20-23  link type
Bytes pcapFileHeader(std::uint16_t linkType)
{
    Bytes b;
    putLe32(b, kPcapMagicUs);
    putLe16(b, kVersionMajor);
    putLe16(b, kVersionMinor);
    putLe32(b, 0);
    putLe32(b, 0);
    putLe32(b, kSnapLength);
    putLe32(b, linkType);
    return b;
}

// Record, 16 bytes of header then the packet:
//
//  offset  value
//   0-3    seconds since 1970
//   4-7    microseconds within the second
//   8-11   bytes saved (the whole packet)
//   12-15  bytes on the line (the same)
//   16..   the packet
Bytes pcapRecord(std::uint64_t timeUs, const Bytes &packet)
{
    Bytes b;
    b.reserve(kPcapRecordHeaderLength + packet.size());
    putLe32(b, static_cast<std::uint32_t>(timeUs / kUsPerSecond));
    putLe32(b, static_cast<std::uint32_t>(timeUs % kUsPerSecond));
    putLe32(b, static_cast<std::uint32_t>(packet.size()));
    putLe32(b, static_cast<std::uint32_t>(packet.size()));
    b.insert(b.end(), packet.begin(), packet.end());
    return b;
}

} // namespace capture
