#include "line/modbus_tcp_transport.h"

#include "line/modbus_tcp.h"

namespace {

// At most this many reads of stale bytes before a send, so that a peer that
// floods cannot hold the poller there.
constexpr int kStaleReadsLimit = 16;
constexpr int kLengthKnownAt = 6; // bytes of the header up to its length field

} // namespace

void ModbusTcpTransport::flush()
{
    for (int i = 0; i < kStaleReadsLimit && (readable() > 0 || waitReadable(0)); ++i)
        take(modbus_tcp::kMaxAduLength);
}

bool ModbusTcpTransport::send(const QByteArray &rtuFrame)
{
    const quint16 id = static_cast<quint16>(transaction + 1);
    const QByteArray request = modbus_tcp::requestFromRtu(rtuFrame, id);
    if (request.isEmpty())
        return false;
    transaction = id;
    station = static_cast<quint8>(rtuFrame.at(0));
    sentAt.start();
    put(request, settings.responseTimeoutMs);
    return true;
}

QByteArray ModbusTcpTransport::readReply(int, int firstByteMs)
{
    QByteArray adu;
    for (;;) {
        int want = adu.size() < kLengthKnownAt ? kLengthKnownAt : modbus_tcp::aduLength(adu);
        // A header without a sound length frames nothing: it stays a bad
        // reply, and whatever follows it is dropped before the next send.
        if (want <= 0 || adu.size() >= want)
            break;
        if (readable() == 0) {
            const int wait = static_cast<int>(firstByteMs - sentAt.elapsed());
            if (wait <= 0 || !waitReadable(wait))
                break;
        }
        if (adu.size() < kLengthKnownAt) {
            const int whole = modbus_tcp::aduLength(adu + socket->peek(kLengthKnownAt - adu.size()));
            if (whole > 0)
                want = whole;
        }
        adu += take(want - adu.size());
    }
    return modbus_tcp::replyToRtu(adu, transaction, station);
}
