#include "line/tcp_socket.h"

namespace host {

namespace tcp_socket {

namespace {

constexpr qint64 kReadBufferLimit = 4096;
constexpr int kConnectAtLeastMs = 3000;

} // namespace

std::unique_ptr<QTcpSocket> connect(const LineSettings &settings, QString &error)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(kReadBufferLimit);
    socket->connectToHost(settings.tcpHost, settings.tcpPort);
    if (!socket->waitForConnected(qMax(settings.responseTimeoutMs, kConnectAtLeastMs))) {
        error = QStringLiteral("cannot connect to %1: %2").arg(describe(settings), socket->errorString());
        return nullptr;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

bool lost(const QTcpSocket *socket, QString &why)
{
    if (socket == nullptr || socket->state() == QAbstractSocket::ConnectedState)
        return false;
    why = QStringLiteral("the peer closed the connection");
    return true;
}

void write(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return;
    socket.write(bytes);
    socket.flush();
    if (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(timeoutMs);
}

QString describe(const LineSettings &settings)
{
    return QStringLiteral("%1:%2").arg(settings.tcpHost).arg(settings.tcpPort);
}

} // namespace tcp_socket

} // namespace host
