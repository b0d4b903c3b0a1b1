// The TCP connection under RTU over TCP and Modbus TCP: connected with a
// bounded wait, Nagle off (a frame is one small write), and a read buffer
// bounded so that a flooding peer cannot grow it.
#ifndef QX768_HOST_TCP_SOCKET_H
#define QX768_HOST_TCP_SOCKET_H

#include "line/line_settings.h"

#include <QTcpSocket>

#include <memory>

namespace tcp_socket {

// Null with a one-line message when the peer cannot be reached.
std::unique_ptr<QTcpSocket> connect(const LineSettings &settings, QString &error);
// The peer closed the connection; `why` says so.
bool lost(const QTcpSocket *socket, QString &why);
// host:port, for messages.
QString describe(const LineSettings &settings);

} // namespace tcp_socket

#endif
