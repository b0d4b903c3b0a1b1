#include "line/modbus_tcp_link.h"

#include "line/modbus_tcp.h"

#include <QElapsedTimer>

namespace {

// Drops what is waiting, without waiting for more: at most a few frames'
// worth, so that a peer that floods cannot hold the poller here.
void dropStale(QIODevice &socket)
{
    for (int i = 0; i < 16 && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(0)); ++i)
        socket.read(modbus_tcp::kMaxAduLength);
}

// Reads until `bytes` holds `count` bytes or the deadline passes.
void readUntil(QIODevice &socket, QByteArray &bytes, int count, const QElapsedTimer &clock, int timeoutMs)
{
    while (bytes.size() < count) {
        if (socket.bytesAvailable() == 0) {
            const int wait = static_cast<int>(timeoutMs - clock.elapsed());
            if (wait <= 0 || !socket.waitForReadyRead(wait))
                return;
        }
        bytes += socket.read(count - bytes.size());
    }
}

} // namespace

QByteArray ModbusTcpLink::exchange(QIODevice &socket, const QByteArray &rtuFrame, int replyLength,
                                   int responseTimeoutMs)
{
    const quint16 id = static_cast<quint16>(transaction + 1);
    const QByteArray request = modbus_tcp::requestFromRtu(rtuFrame, id);
    if (request.isEmpty())
        return QByteArray();
    transaction = id;
    dropStale(socket);
    QElapsedTimer clock;
    clock.start();
    socket.write(request);
    socket.waitForBytesWritten(responseTimeoutMs);
    if (replyLength <= 0)
        return QByteArray();

    QByteArray adu;
    readUntil(socket, adu, 6, clock, responseTimeoutMs);
    const int length = modbus_tcp::aduLength(adu);
    if (length > 0)
        readUntil(socket, adu, length, clock, responseTimeoutMs);
    // A header without a sound length frames nothing: it stays a bad reply,
    // and whatever follows it is dropped before the next send.
    const auto station = static_cast<quint8>(rtuFrame.at(0));
    return modbus_tcp::replyToRtu(adu, id, station);
}
