// RTU frames over TCP (a serial device server): the RTU timing of
// rtu_transport.h on a socket, the frame's time on the far wire left to
// the server.
#ifndef QX768_HOST_RTU_TCP_TRANSPORT_H
#define QX768_HOST_RTU_TCP_TRANSPORT_H

#include "line/rtu_transport.h"
#include "line/tcp_socket.h"

namespace host {

class RtuTcpTransport : public TcpLine<RtuTransport> {
public:
    using TcpLine<RtuTransport>::TcpLine;
};

} // namespace host

#endif
