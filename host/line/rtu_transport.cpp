#include "line/rtu_transport.h"

#include "line/rtu_bytes.h"
#include "line/wire_clock.h"

#include <QElapsedTimer>

namespace {

// A peer that floods the line cannot hold the poller in a flush longer.
constexpr int kFlushLimitMs = 20;

} // namespace

void RtuTransport::lineQuietNow()
{
    quietSinceNs = wire_clock::nowNs();
}

void RtuTransport::opened()
{
    lineQuietNow();
    lateLength = 0;
    // What a new connection holds came before any request of ours.
    lookingFlushes = kFlushesLookingAfterTrouble;
}

qint64 RtuTransport::wireNs(int) const
{
    return 0;
}

bool RtuTransport::dropDeviceInput()
{
    return false;
}

bool RtuTransport::seesDeviceInput() const
{
    return false;
}

void RtuTransport::flush()
{
    // Bytes of an earlier, late reply must not be taken for this one. They
    // were on the line just now, so the silence runs from here.
    bool dropped = readable() > 0;
    dropped = dropDeviceInput() || dropped;
    // A quiet line needs no look for more when the device said so, or when
    // the replies came whole (kFlushesLookingAfterTrouble).
    const bool look = lookingFlushes > 0;
    if (look)
        --lookingFlushes;
    if (!dropped && (seesDeviceInput() || !look))
        return;
    QElapsedTimer clock;
    clock.start();
    while ((readable() > 0 || waitReadable(0)) && clock.elapsed() < kFlushLimitMs) {
        take(readable());
        dropped = true;
    }
    if (dropped)
        lineQuietNow();
}

bool RtuTransport::send(const QByteArray &rtuFrame)
{
    // Everything but the write itself is done before the wait, so that the
    // gap after the last reply byte is the silence and no more.
    wire_clock::waitUntil(quietSinceNs + 1000LL * settings.silenceUs());
    put(rtuFrame, settings.responseTimeoutMs);
    quietSinceNs = wire_clock::nowNs() + wireNs(rtuFrame.size());
    if (settings.echo)
        readUpTo(rtuFrame.size(), settings.responseTimeoutMs);
    return true;
}

QByteArray RtuTransport::readReply(int length, int firstByteMs)
{
    const QByteArray reply = readUpTo(length, firstByteMs);
    lateLength = reply.isEmpty() ? length : 0;
    return reply;
}

QByteArray RtuTransport::awaitLateReply()
{
    const int expected = lateLength;
    lateLength = 0;
    const int guardMs = settings.lateGuardMs < 0 ? settings.responseTimeoutMs : settings.lateGuardMs;
    if (expected == 0 || guardMs == 0 || !isOpen())
        return QByteArray();
    QByteArray late;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int remaining = static_cast<int>(guardMs - clock.elapsed());
        // Once a whole reply has come, only what runs on without a gap
        // belongs to it; a peer that keeps sending is cut at the guard time.
        const int wait = late.size() >= expected ? qMin(settings.charTimeoutMs, remaining) : remaining;
        if (remaining <= 0 || (readable() == 0 && (wait <= 0 || !waitReadable(wait))))
            break;
        late += take(readable());
        lineQuietNow();
    }
    return late;
}

QByteArray RtuTransport::readUpTo(int count, int firstByteMs)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (bytes.size() < count) {
        if (readable() == 0) {
            const int wait = bytes.isEmpty() ? static_cast<int>(firstByteMs - clock.elapsed()) : settings.charTimeoutMs;
            if (wait <= 0 || !waitReadable(wait))
                break;
        }
        const QByteArray got = take(count - bytes.size());
        if (!got.isEmpty())
            lineQuietNow();
        bytes += got;
        if (isExceptionReply(bytes))
            break;
    }
    if (bytes.size() < count && !isExceptionReply(bytes))
        lookingFlushes = kFlushesLookingAfterTrouble;
    return bytes;
}
