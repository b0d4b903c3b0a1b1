#include "line/rtu_transport.h"

#include "line/rtu_bytes.h"
#include "line/wire_clock.h"

#include <QElapsedTimer>

namespace host {

namespace {

// A peer that floods the line cannot hold the poller in a flush longer.
constexpr int kFlushLimitMs = 20;
// The longest Modbus RTU frame.
constexpr int kMostFrameBytes = 256;

int stationOf(const QByteArray &frame)
{
    return frame.isEmpty() ? -1 : static_cast<quint8>(frame.at(0));
}

qint64 msSince(qint64 ns)
{
    return (wire_clock::nowNs() - ns) / 1000000;
}

} // namespace

void RtuTransport::lineQuietNow()
{
    quietSinceNs = wire_clock::nowNs();
}

void RtuTransport::opened()
{
    lineQuietNow();
    lateLength = 0;
    timedOutStation = -1;
    ahead.clear();
    outstanding.clear();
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
    bool dropped = readable() > 0 || !ahead.isEmpty();
    ahead.clear();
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

QByteArray RtuTransport::readFrame(int length, int firstByteMs)
{
    QByteArray bytes = ahead;
    ahead.clear();
    int want = length;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int n = OutstandingReplies::frameLength(bytes);
        if (n > 0)
            want = qMin(n, kMostFrameBytes);
        if (bytes.size() >= want)
            break;
        if (readable() == 0) {
            const int wait = bytes.isEmpty() ? static_cast<int>(firstByteMs - clock.elapsed()) : settings.charTimeoutMs;
            if (wait <= 0 || !waitReadable(wait))
                break;
        }
        const QByteArray got = take(want - bytes.size());
        if (!got.isEmpty())
            lineQuietNow();
        bytes += got;
    }
    // Read before its function code told how long it is: the rest is the
    // next frame's.
    if (bytes.size() > want) {
        ahead = bytes.mid(want);
        bytes.truncate(want);
    }
    if (!bytes.isEmpty() && bytes.size() < want)
        lookingFlushes = kFlushesLookingAfterTrouble;
    return bytes;
}

bool RtuTransport::dropIfLate(const QByteArray &frame, int station)
{
    if (frame.size() != OutstandingReplies::frameLength(frame) || !OutstandingReplies::crcRight(frame))
        return false;
    const OutstandingReplies::Match m = outstanding.received(frame, wire_clock::nowNs());
    if (!m.known)
        return false;
    if (m.answersLast && m.station == station)
        return false;
    if (steps != nullptr)
        steps->lateReply(frame, m.station, m.latencyNs);
    return true;
}

QByteArray RtuTransport::replyTo(int replyLength, int station, qint64 sentNs)
{
    for (;;) {
        const int left = settings.responseTimeoutMs - static_cast<int>(msSince(sentNs));
        const QByteArray frame = readFrame(replyLength, qMax(left, 0));
        if (frame.isEmpty() || !dropIfLate(frame, station))
            return frame;
    }
}

void RtuTransport::drainLate()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kFlushLimitMs) {
        const QByteArray frame = readFrame(kMostFrameBytes, 0);
        if (frame.isEmpty())
            return;
        if (!dropIfLate(frame, -1) && steps != nullptr)
            steps->lateReply(frame, -1, 0);
    }
}

bool RtuTransport::resync(const QByteArray &rtuFrame, int replyLength)
{
    if (!isOpen())
        return true;
    if (settings.recordFraming) {
        const QByteArray late = awaitLateReply();
        if (!late.isEmpty() && steps != nullptr)
            steps->lateReply(late, -1, 0);
        return true;
    }
    const int quiet = timedOutStation;
    timedOutStation = -1;
    if (!outstanding.any())
        return true;
    drainLate();
    // A station that never answered has no late reply worth waiting for.
    const int guardMs = settings.lateGuardMs < 0 ? settings.responseTimeoutMs : settings.lateGuardMs;
    if (quiet >= 0 && guardMs > 0 && outstanding.answeredOnce(quiet)) {
        QElapsedTimer clock;
        clock.start();
        while (!outstanding.inStep(quiet)) {
            const int left = static_cast<int>(guardMs - clock.elapsed());
            const QByteArray frame = left > 0 ? readFrame(kMostFrameBytes, left) : QByteArray();
            if (frame.isEmpty())
                break;
            if (!dropIfLate(frame, -1) && steps != nullptr)
                steps->lateReply(frame, -1, 0);
        }
    }
    if (replyLength <= 0 || !outstanding.collides(rtuFrame, replyLength))
        return true;
    int probeLength = 0;
    const QByteArray probe = outstanding.probeFor(rtuFrame, replyLength, probeLength);
    // No read reaches what the frame asks for (a function of its own): it
    // goes out as it is.
    if (probe.isEmpty())
        return true;
    const int station = stationOf(rtuFrame);
    flush();
    if (!send(probe))
        return false;
    const qint64 sentNs = wire_clock::nowNs();
    outstanding.sent(probe, probeLength, sentNs);
    if (steps != nullptr)
        steps->probeSent(probe);
    const QByteArray reply = replyTo(probeLength, station, sentNs);
    if (reply.isEmpty())
        timedOutStation = station;
    const bool inStep = !reply.isEmpty() && !outstanding.collides(rtuFrame, replyLength);
    if (steps != nullptr)
        steps->probeAnswered(reply, inStep);
    return inStep;
}

Reply RtuTransport::exchange(const QByteArray &rtuFrame, int replyLength)
{
    if (settings.recordFraming)
        return Transport::exchange(rtuFrame, replyLength);
    Reply reply;
    if (!isOpen())
        return reply;
    flush();
    if (!send(rtuFrame) || replyLength <= 0)
        return reply;
    const qint64 sentNs = wire_clock::nowNs();
    const int station = stationOf(rtuFrame);
    if (!outstanding.any()) {
        // In step: a reply of its shape is its own, even one cut short or
        // with a wrong CRC; after anything else it may still come.
        reply.bytes = readFrame(replyLength, settings.responseTimeoutMs);
        if (OutstandingReplies::sameShape(rtuFrame, replyLength, reply.bytes))
            outstanding.answeredBy(station, wire_clock::nowNs());
        else
            outstanding.sent(rtuFrame, replyLength, sentNs);
    } else {
        outstanding.sent(rtuFrame, replyLength, sentNs);
        reply.bytes = replyTo(replyLength, station, sentNs);
    }
    if (reply.bytes.isEmpty())
        timedOutStation = station;
    if (isExceptionReply(reply.bytes)) {
        reply.exception = true;
        reply.exceptionCode = static_cast<quint8>(reply.bytes.at(2));
    }
    return reply;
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

} // namespace host
