/*
 * Opens the transport the options name and owns the result, either a serial line or a listening
 * socket, until destruction.
 */
#include "line.h"

#include "sockets.h"

namespace sim {

Line::~Line()
{
    serialLine.reset();
    if (listener >= 0)
        closeSocket(listener);
}

bool Line::open(const Options &o, std::string &error)
{
    switch (o.transport) {
    case Transport::Pty:
    case Transport::Device:
        serialLine = openSerialLine(o, endpoint, remark, error);
        if (!serialLine)
            return false;
        // Only a real port derives its gap from the baud rate; a pty and TCP keep kMinGapMs.
        if (o.transport == Transport::Device)
            gap = serialGapMs(o.baud);
        return true;
    case Transport::TcpListen:
        listener = listenForRtu(o, endpoint, error);
        return listener >= 0;
    case Transport::ModbusTcpListen: break; // served by libmodbus, not on a line
    }
    error = "not a line transport";
    return false;
}

} // namespace sim
