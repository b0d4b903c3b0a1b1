#include "line/modbus_tcp_transport.h"

#include "line/modbus_tcp.h"

#include <cstring>

namespace host {

namespace {

// At most this many reads of stale bytes before a send, so that a peer that
// floods cannot hold the poller there.
constexpr int kStaleReadsLimit = 16;
constexpr int kLengthKnownAt = static_cast<int>(qx768::kMbapLengthCovers); // the header up to its length field

} // namespace

void ModbusTcpTransport::flush()
{
    // While the replies come whole, only what the socket already holds is
    // dropped (kFlushesLookingAfterTrouble).
    const bool look = lookingFlushes > 0;
    if (look)
        --lookingFlushes;
    if (!look && readable() == 0)
        return;
    for (int i = 0; i < kStaleReadsLimit && (readable() > 0 || waitReadable(0)); ++i)
        take(modbus_tcp::kMaxAduLength);
}

bool ModbusTcpTransport::send(const QByteArray &rtuFrame)
{
    const quint16 id = static_cast<quint16>(transaction + 1);
    if (rtuFrame.isEmpty())
        return false;
    const quint8 frameStation = static_cast<quint8>(rtuFrame.at(0));
    const int wireUnit = frameStation == settings.unitZeroStation ? 0 : frameStation;
    if (request.capacity() < modbus_tcp::kMaxAduLength)
        request.reserve(modbus_tcp::kMaxAduLength);
    if (!modbus_tcp::requestFromRtu(rtuFrame, id, wireUnit, request))
        return false;
    transaction = id;
    station = frameStation;
    unit = static_cast<quint8>(wireUnit);
    sentAt.start();
    put(request, settings.responseTimeoutMs);
    return true;
}

QByteArray ModbusTcpTransport::readReply(int, int firstByteMs)
{
    if (adu.capacity() < modbus_tcp::kMaxAduLength) {
        adu.reserve(modbus_tcp::kMaxAduLength);
        rtuReply.reserve(modbus_tcp::kMaxPduLength + 3);
    }
    adu.resize(0);
    // The header's length field, from what came and what is buffered.
    const auto lengthKnown = [this] {
        const qint64 buffered = readable();
        if (adu.size() + buffered < kLengthKnownAt)
            return 0;
        // What came first, then what is buffered (asked only while the
        // header is short of its length field).
        std::uint8_t head[kLengthKnownAt];
        const auto had = static_cast<std::size_t>(adu.size());
        std::memcpy(head, adu.constData(), had);
        std::memcpy(head + had, socket->data(), sizeof head - had);
        return qx768::mbapFrameLength(head, sizeof head);
    };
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
            const int whole = lengthKnown();
            if (whole > 0)
                want = whole;
        }
        takeInto(adu, want - adu.size());
    }
    mismatch = modbus_tcp::replyMismatch(adu, transaction, unit);
    // Whole and this request's: else the rest, or this request's reply, may
    // still come.
    const int whole = modbus_tcp::aduLength(adu);
    const bool mine = qx768::readMbapTransaction(reinterpret_cast<const std::uint8_t *>(adu.constData()),
                                                  static_cast<std::size_t>(adu.size())) == transaction;
    if (whole <= 0 || adu.size() < whole || !mine)
        lookingFlushes = kFlushesLookingAfterTrouble;
    modbus_tcp::replyToRtu(adu, transaction, unit, station, rtuReply);
    return rtuReply;
}

} // namespace host
