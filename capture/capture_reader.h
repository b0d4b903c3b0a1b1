// Reading a capture back (pcap or pcapng, either byte order, microsecond or
// nanosecond timestamps): the frames of its Modbus lines in file order. RTU
// lines are the records of link type 147; Modbus TCP is what TCP packets to
// or from port 502 carry (Ethernet link type), packet by packet as they
// came, not yet reassembled. Other packets are left out.
#ifndef QX768_CAPTURE_READER_H
#define QX768_CAPTURE_READER_H

#include "capture_types.h"

#include <string>

namespace capture {

struct CapturedFrame {
    std::uint64_t timeUs = 0; // since 1970
    LineKind kind = LineKind::Rtu;
    int interfaceId = 0;
    int stream = 0; // Modbus TCP: the master's port, one per connection
    // Known for Modbus TCP (by the port) and for pcapng files that say
    // which end recorded the line; a pcap RTU record has no direction.
    bool directionKnown = false;
    Direction direction = Direction::ToSlave;
    Bytes bytes;         // RTU bytes, or the TCP payload (MBAP bytes)
    std::string comment; // pcapng only
};

bool parseCapture(const Bytes &file, std::vector<CapturedFrame> &frames, std::string &error);
bool readCapture(const std::string &path, std::vector<CapturedFrame> &frames, std::string &error);

} // namespace capture

#endif
