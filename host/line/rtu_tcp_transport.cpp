/*
 * Carries the RTU byte stream over a TCP socket: opening connects it, the read and write calls
 * pass straight to it and so need a successful open first, and closing drops it.
 */
#include "line/rtu_tcp_transport.h"

#include "line/tcp_socket.h"

bool RtuTcpTransport::open(QString &error, QString &)
{
    socket = tcp_socket::connect(settings, error);
    if (!socket)
        return false;
    // The first frame is held back by a whole silence counted from here.
    lineQuietNow();
    return true;
}

void RtuTcpTransport::close()
{
    socket.reset();
}

bool RtuTcpTransport::lost(QString &why) const
{
    return tcp_socket::lost(socket.get(), why);
}

QString RtuTcpTransport::describe() const
{
    return tcp_socket::describe(settings);
}

bool RtuTcpTransport::isOpen() const
{
    return socket != nullptr;
}

qint64 RtuTcpTransport::readable()
{
    return socket->bytesAvailable();
}

bool RtuTcpTransport::waitReadable(int ms)
{
    return socket->waitForReadyRead(ms);
}

QByteArray RtuTcpTransport::readRaw(qint64 most)
{
    return socket->read(most);
}

void RtuTcpTransport::writeRaw(const QByteArray &bytes, int timeoutMs)
{
    socket->write(bytes);
    socket->waitForBytesWritten(timeoutMs);
}
