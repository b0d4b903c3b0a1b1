/*
 * Passes a line's bytes to the shared writer under one interface id: RTU bytes unchanged, Modbus
 * TCP bytes wrapped by a per-connection stream. Both public calls get their stream through
 * stream(), which opens a missing one on demand.
 */
#include "line_capture.h"

namespace capture {

LineCapture::LineCapture(CaptureWriter &w, LineKind kind, const std::string &name)
    : writer(w), lineKind(kind), interfaceId(w.addInterface(kind, name))
{
}

TcpStream &LineCapture::stream(int connection, std::uint64_t timeUs)
{
    auto found = streams.find(connection);
    if (found == streams.end()) {
        found = streams.emplace(connection, TcpStream(connection)).first;
        const std::vector<Bytes> opening = found->second.handshake();
        // Index 1 is the SYN-ACK, the only opening packet that the slave sends.
        for (std::size_t i = 0; i < opening.size(); ++i)
            writer.write(interfaceId, timeUs, i == 1 ? Direction::ToMaster : Direction::ToSlave, opening[i],
                         std::string());
    }
    return found->second;
}

bool LineCapture::connected(int connection, std::uint64_t timeUs)
{
    if (lineKind != LineKind::ModbusTcp)
        return true;
    // A number used again is a new connection.
    streams.erase(connection);
    stream(connection, timeUs);
    return !writer.failed();
}

bool LineCapture::frame(std::uint64_t timeUs, Direction direction, const Bytes &bytes, const std::string &comment,
                        int connection)
{
    if (lineKind == LineKind::Rtu)
        return writer.write(interfaceId, timeUs, direction, bytes, comment);
    // The argument stream() runs before this write, so a first frame's handshake precedes it even
    // without connected().
    return writer.write(interfaceId, timeUs, direction, stream(connection, timeUs).packet(direction, bytes), comment);
}

} // namespace capture
