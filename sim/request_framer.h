// Where one request ends and the next begins in the bytes read from a line.
// Pure: bytes in, frames out; the caller says when the line falls silent.
#ifndef QX768_SIM_REQUEST_FRAMER_H
#define QX768_SIM_REQUEST_FRAMER_H

#include "request_shapes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

using Frame = std::vector<std::uint8_t>;

enum class Framing { Rtu, Record };

// The longest request either framing carries: a Modbus RTU ADU (a record
// frame's one length byte describes at most 255).
constexpr std::size_t kMaxFrame = 256;

// Where the request at the start of `bytes` ends.
struct FrameEnd {
    enum Kind {
        NotYet,   // too few bytes to tell
        Length,   // after `length` bytes
        AtSilence // its length is not known: it ends when the line falls silent
    } kind;
    std::size_t length;
};

// RTU: the served function codes have known lengths (see the table in the
// source); any other code ends at the next silence, and so does a request
// whose byte count puts no right CRC where it says. Record framing: the
// length byte, when it can be one; else the next silence. NotYet until the
// whole length is there.
FrameEnd requestEnd(const std::uint8_t *bytes, std::size_t count, Framing framing);

class RequestFramer {
public:
    explicit RequestFramer(Framing f) : framing(f) {}

    // Bytes from the line: the requests they complete, in order. A run that
    // grows past kMaxFrame without forming a request ends there as one
    // frame (which no slave accepts), so nothing a peer sends grows the
    // buffer without bound.
    std::vector<Frame> push(const std::uint8_t *bytes, std::size_t count);
    // The line fell silent: whatever is pending is one frame, handed over
    // whole and then forgotten. Empty when nothing is pending.
    Frame silence();
    bool idle() const { return pending.empty(); }

private:
    Framing framing;
    Frame pending;
};

} // namespace sim

#endif
