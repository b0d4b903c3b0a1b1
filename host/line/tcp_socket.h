// The TCP connection under RTU over TCP and Modbus TCP: connected with a
// bounded wait, Nagle off (a frame is one small write), and a read buffer
// bounded so that a flooding peer cannot grow it. `TcpLine<Base>` gives a
// backend on it open, close, lost and describe.
#ifndef QX768_HOST_TCP_SOCKET_H
#define QX768_HOST_TCP_SOCKET_H

#include "line/transport.h"

#include <QTcpSocket>

#include <memory>

namespace host {

namespace tcp_socket {

// Null with a one-line message when the peer cannot be reached.
std::unique_ptr<QTcpSocket> connect(const LineSettings &settings, QString &error);
// The peer closed the connection; `why` says so.
bool lost(const QTcpSocket *socket, QString &why);
// Writes at once what the socket takes (a frame fits its buffer), waiting
// to learn that it is writable only when it did not. A connection the peer
// has closed takes no bytes (Qt would warn of the wait); the poller sees it
// lost and reconnects.
void write(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs);
// host:port, for messages.
QString describe(const LineSettings &settings);

} // namespace tcp_socket

template <class Base>
class TcpLine : public Base {
public:
    using Base::Base;

    bool open(QString &error, QString &) override
    {
        socket = tcp_socket::connect(this->settings, error);
        if (!socket)
            return false;
        this->opened();
        return true;
    }
    void close() override { socket.reset(); }
    bool lost(QString &why) const override { return tcp_socket::lost(socket.get(), why); }
    QString describe() const override { return tcp_socket::describe(this->settings); }

protected:
    QIODevice *device() const override { return socket.get(); }
    void writeRaw(const QByteArray &bytes, int timeoutMs) override { tcp_socket::write(*socket, bytes, timeoutMs); }

    std::unique_ptr<QTcpSocket> socket;
};

} // namespace host

#endif
