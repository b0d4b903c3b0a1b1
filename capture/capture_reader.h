// Reading a capture back (pcap or pcapng, either byte order, microsecond or
// nanosecond timestamps): the frames of its Modbus lines in file order. RTU
// lines are the records of link type 147; Modbus TCP is what TCP packets to
// or from port 502 carry (Ethernet link type), packet by packet as they
// came, not yet reassembled. Other packets are left out, and so is a record
// longer than any Modbus frame (kSnapLength), which is skipped unread.
//
// The file is read as a stream: what is held at a time is one record or
// block, at most kLongestBlock bytes; a longer block of pcapng's own
// (section, interface) refuses the file, a longer packet is skipped.
#ifndef QX768_CAPTURE_READER_H
#define QX768_CAPTURE_READER_H

#include "capture_types.h"

#include <memory>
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

constexpr std::size_t kLongestBlock = 1 << 20;

// The file's bytes in order, in pieces of any size; each frame found is
// appended to `frames`.
class CaptureParser {
public:
    CaptureParser();
    ~CaptureParser();
    CaptureParser(const CaptureParser &) = delete;
    CaptureParser &operator=(const CaptureParser &) = delete;

    // False with a one-line `error` when the file cannot be a capture; the
    // frames before the fault stay in `frames`.
    bool push(const std::uint8_t *bytes, std::size_t count, std::vector<CapturedFrame> &frames, std::string &error);
    // The end of the file: false when it ends inside a record or block, or
    // before any header.
    bool finish(std::string &error);

private:
    struct State;
    std::unique_ptr<State> state;
};

bool parseCapture(const Bytes &file, std::vector<CapturedFrame> &frames, std::string &error);
bool readCapture(const std::string &path, std::vector<CapturedFrame> &frames, std::string &error);

} // namespace capture

#endif
