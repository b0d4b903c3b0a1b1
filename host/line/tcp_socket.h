// The TCP connection under RTU over TCP and Modbus TCP: a non-blocking
// socket of its own (POSIX sockets, Winsock on Windows) on the
// communication thread, connected with a bounded wait, Nagle off (a frame
// is one small write). What the kernel holds is read into one buffer in one
// call after each wait, at most a chunk at a time, so that a flooding peer
// cannot grow it; no event loop, signals or ring buffers between the line
// and the bytes. `TcpLine<Base>` gives a backend on it open, close, lost,
// describe and the byte stream.
#ifndef QX768_HOST_TCP_SOCKET_H
#define QX768_HOST_TCP_SOCKET_H

#include "line/transport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace host {

namespace tcp_socket {

class Connection {
public:
    static constexpr int kChunk = 4096; // read at most at a time: the buffer's bound
    // Null with a one-line message when the peer cannot be reached.
    static std::unique_ptr<Connection> connect(const LineSettings &settings, QString &error);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Bytes read from the socket and not yet taken.
    qint64 buffered() const { return end - readAt; }
    // True when bytes are buffered, or came within `ms` (0: only a look).
    bool waitReadable(int ms);
    // At most `most` of the buffered bytes, taken / left in place.
    QByteArray read(qint64 most);
    QByteArray peek(qint64 most) const;
    // The same appended to `out`, without an array of their own.
    void readInto(QByteArray &out, qint64 most);
    // The buffered bytes themselves (buffered() of them), until the next call.
    const char *data() const { return buffer + readAt; }
    // Writes all of it, waiting up to `timeoutMs` while the socket takes no
    // more. A connection the peer has closed takes nothing; the poller sees
    // it lost and reconnects.
    void write(const QByteArray &bytes, int timeoutMs);
    // The peer closed the connection (or it failed); `why` says so.
    bool lost(QString &why) const;

private:
    explicit Connection(std::intptr_t handle) : fd(handle) {}
    bool fill(); // one read of what the kernel holds; false when none came

    std::intptr_t fd;
    char buffer[kChunk]; // [readAt, end) not yet taken
    int readAt = 0, end = 0;
    bool closed = false;
};

// host:port, for messages.
QString describe(const LineSettings &settings);

} // namespace tcp_socket

template <class Base>
class TcpLine : public Base {
public:
    using Base::Base;

    bool open(QString &error, QString &) override
    {
        socket = tcp_socket::Connection::connect(this->settings, error);
        if (!socket)
            return false;
        this->opened();
        return true;
    }
    void close() override { socket.reset(); }
    bool lost(QString &why) const override { return socket && socket->lost(why); }
    QString describe() const override { return tcp_socket::describe(this->settings); }

protected:
    bool isOpen() const override { return socket != nullptr; }
    qint64 readable() override { return socket->buffered(); }
    bool waitReadable(int ms) override { return socket->waitReadable(ms); }
    QByteArray readRaw(qint64 most) override { return socket->read(most); }
    void readRawInto(QByteArray &out, qint64 most) override { socket->readInto(out, most); }
    void writeRaw(const QByteArray &bytes, int timeoutMs) override { socket->write(bytes, timeoutMs); }

    std::unique_ptr<tcp_socket::Connection> socket;
};

} // namespace host

#endif
