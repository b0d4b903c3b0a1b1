/*
 * Reports what a backend reads and writes to the tap, and builds a whole exchange from the
 * backend's steps. The raw call comes first and the tap hears of it afterwards. An exchange
 * flushes before it sends, so that old input is not read as the new reply.
 */
#include "line/transport.h"

#include "line/rtu_bytes.h"
#include "line/wire_clock.h"

#include <QElapsedTimer>

namespace host {

void Transport::writeRaw(const QByteArray &bytes, int timeoutMs)
{
    device()->write(bytes);
    device()->waitForBytesWritten(timeoutMs);
}

QByteArray Transport::take(qint64 most)
{
    const QByteArray bytes = readRaw(most);
    if (tap != nullptr && !bytes.isEmpty())
        tap->crossed(Direction::Received, bytes, wire_clock::nowNs());
    return bytes;
}

void Transport::takeInto(QByteArray &out, qint64 most)
{
    const int at = out.size();
    readRawInto(out, most);
    if (tap != nullptr && out.size() > at)
        tap->crossed(Direction::Received, out.mid(at), wire_clock::nowNs());
}

void Transport::put(const QByteArray &bytes, int timeoutMs)
{
    // Taken before the write, which may block, so that the tap gets the time sending began.
    const qint64 at = tap != nullptr ? wire_clock::nowNs() : 0;
    writeRaw(bytes, timeoutMs);
    if (tap != nullptr)
        tap->crossed(Direction::Sent, bytes, at);
}

QByteArray Transport::discardFor(int ms)
{
    QByteArray dropped;
    if (!isOpen())
        return dropped;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (readable() == 0) {
            // Only the rest of the period is waited: with ms at 50 and 30 gone, 20.
            const int wait = static_cast<int>(ms - clock.elapsed());
            if (wait <= 0 || !waitReadable(wait))
                break;
        }
        dropped += take(readable());
    }
    return dropped;
}

bool Transport::resync(const QByteArray &, int)
{
    return true;
}

Reply Transport::exchange(const QByteArray &rtuFrame, int replyLength)
{
    Reply reply;
    if (!isOpen())
        return reply;
    flush();
    // A frame that expects no reply still goes out, but nothing is waited for.
    if (!send(rtuFrame) || replyLength <= 0)
        return reply;
    reply.bytes = readReply(replyLength, settings.responseTimeoutMs);
    if (isExceptionReply(reply.bytes)) {
        reply.exception = true;
        reply.exceptionCode = static_cast<quint8>(reply.bytes.at(2));
    }
    return reply;
}

} // namespace host
