// The classic pcap format: a file header naming one link type, then one
// record per packet with a microsecond timestamp. It has no room for a
// direction or a comment (pcapng has both).
#ifndef QX768_CAPTURE_PCAP_FILE_H
#define QX768_CAPTURE_PCAP_FILE_H

#include "capture_types.h"

namespace capture {

constexpr std::uint32_t kPcapMagicUs = 0xA1B2C3D4; // microsecond timestamps
constexpr std::uint32_t kPcapMagicNs = 0xA1B23C4D; // nanosecond timestamps (read only)
constexpr std::size_t kPcapHeaderLength = 24;
constexpr std::size_t kPcapRecordHeaderLength = 16;

Bytes pcapFileHeader(std::uint16_t linkType);
// `timeUs`: microseconds since 1970-01-01 00:00 UTC.
Bytes pcapRecord(std::uint64_t timeUs, const Bytes &packet);

} // namespace capture

#endif
