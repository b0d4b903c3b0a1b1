// One line's frames into a capture: RTU bytes as they are, Modbus TCP bytes
// inside the packets of a synthesized TCP stream (tcp_packet.h), one stream
// per connection.
#ifndef QX768_CAPTURE_LINE_CAPTURE_H
#define QX768_CAPTURE_LINE_CAPTURE_H

#include "capture_writer.h"
#include "tcp_packet.h"

#include <map>

namespace capture {

class LineCapture {
public:
    LineCapture(CaptureWriter &writer, LineKind kind, const std::string &name);
    LineKind kind() const { return lineKind; }
    // Modbus TCP: a connection opened at `timeUs`; its handshake is written
    // and its frames go in a stream of their own. Connections are numbered
    // by the caller (the first 0); nothing happens for RTU.
    bool connected(int connection, std::uint64_t timeUs);
    // Bytes that crossed the line at `timeUs`: a frame, or a fragment of one.
    bool frame(std::uint64_t timeUs, Direction direction, const Bytes &bytes, const std::string &comment,
               int connection = 0);

private:
    TcpStream &stream(int connection, std::uint64_t timeUs);

    CaptureWriter &writer;
    LineKind lineKind;
    int interfaceId;
    std::map<int, TcpStream> streams;
};

} // namespace capture

#endif
