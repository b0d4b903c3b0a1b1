#include "session/poller.h"

#include "line/unit_zero.h"
#include "output/output_queue.h"
#include "protocol/areas.h"
#include "session/merged_reads.h"

#include <QDateTime>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace host {

namespace {

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

bool isGood(int code)
{
    return code == ResultLocalGood || code == ResultForeignGood;
}

// Reconnecting waits this long at first and twice as long after each
// failed try, up to the limit.
constexpr int kReconnectFirstMs = 250;
constexpr int kReconnectLimitMs = 5000;
// Asked again after this long when the driver had nothing to send although
// requests wait (they cannot go yet).
constexpr int kNothingToSendMs = 10;

Poller *g_running = nullptr;

} // namespace

void OSTREL_CDECL pollerOnceReadDone(int, int sourceKind, int sourceId, int status)
{
    if (g_running)
        g_running->onceReadDone(sourceKind, sourceId, status);
}

// A give-up is seen in DataCom's result code, in order with its frame.
void OSTREL_CDECL pollerCommError(QList<QueuedRequest> *, int, int) {}

Poller::Poller(DriverApi &a, Transport &l, const PollSettings &s, PollEvents &e, WriteFeeder *w, CaptureTap *c)
    : api(a), line(l), settings(s), events(e), writes(w), capture(c), driverWrites(a), onceReadsPending(s.onceReads),
      demotions({s.demoteAfter, s.severalStations, s.demoteFirstMs, s.demoteMaxMs}, Demotions::systemClock())
{
    g_running = this;
    line.setStepListener(this);
}

Poller::~Poller()
{
    line.setStepListener(nullptr);
    g_running = nullptr;
}

namespace {

// -o as it is typed: seconds, without trailing zeros.
QString secondsText(int ms)
{
    QString t = QString::number(ms / 1000.0, 'f', 3);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t;
}

// Late replies from a station before the note on its answer time.
constexpr int kLateRepliesNoted = 3;

} // namespace

void Poller::lateReply(const QByteArray &bytes, int station, qint64 latencyNs)
{
    // Bytes that answer nothing sent are put to the station asked last.
    const int s = station >= 0 ? station : lastStation;
    ++stationStats[static_cast<size_t>(s & 0xFF)].lateReplies;
    const qint64 ms = latencyNs / 1000000;
    trace("rx", bytes,
          station < 0 ? QStringLiteral("late bytes, dropped before the next request")
                      : QStringLiteral("late reply of station %1 (%2 ms after its request), dropped")
                            .arg(unit_zero::shown(station))
                            .arg(ms));
    if (capture != nullptr)
        capture->late();
    if (station < 0 || ms <= 0)
        return;
    Lateness &l = lateness[station];
    ++l.replies;
    l.shortestMs = l.shortestMs == 0 ? ms : qMin(l.shortestMs, ms);
    if (l.said || l.replies < kLateRepliesNoted || !settings.notes)
        return;
    l.said = true;
    // Rounded up to a tenth of a second, with a quarter more for its spread.
    const int fits = static_cast<int>((l.shortestMs * 5 / 4 + 99) / 100 * 100);
    output::errorf("qx768-poll: station %d answers after about %lld ms; the response timeout is %d ms (-o %s): use "
                   "-o %s or more\n",
                   unit_zero::shown(station), static_cast<long long>((l.shortestMs + 5) / 10 * 10),
                   settings.responseTimeoutMs, qPrintable(secondsText(settings.responseTimeoutMs)),
                   qPrintable(secondsText(fits)));
}

void Poller::probeSent(const QByteArray &frame)
{
    trace("tx", frame, QStringLiteral("probe: station %1 may still answer an earlier request")
                           .arg(unit_zero::shown(frame.isEmpty() ? 0 : static_cast<quint8>(frame.at(0)))));
}

void Poller::probeAnswered(const QByteArray &reply, bool inStep)
{
    judged(reply, inStep ? QStringLiteral("probe answered: in step")
                         : reply.isEmpty() ? QStringLiteral("probe timeout: the request is not sent")
                                           : QStringLiteral("not the probe's reply: the request is not sent"));
}

void Poller::trace(const char *direction, const QByteArray &bytes, const QString &note)
{
    if (!settings.trace)
        return;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    output::errorf("%s %s %s%s%s\n", qPrintable(time), direction,
                   bytes.isEmpty() ? "(nothing)" : qPrintable(hexText(bytes)), note.isEmpty() ? "" : "  ",
                   qPrintable(note));
}

void Poller::judged(const QByteArray &reply, const QString &note)
{
    trace("rx", reply, note);
    if (capture != nullptr)
        capture->judged(note);
}

void Poller::record(int station, const Verdict &v, bool givenUp, qint64 replyUs)
{
    // Counted here and published with each scan: one lock a scan, not one
    // an exchange.
    ++exchanges;
    const int key = station & 0xFF; // frames go to stations 0..255 only
    if (!std::binary_search(stationsSeen.begin(), stationsSeen.end(), key))
        stationsSeen.insert(std::lower_bound(stationsSeen.begin(), stationsSeen.end(), key), key);
    StationHealthState &h = stationHealth[static_cast<size_t>(key)];
    h.lastOutcome = v.outcome;
    stationStats[static_cast<size_t>(key)].count(v, givenUp, replyUs);
    if (v.outcome == Outcome::Good)
        return;
    h.lastFailure = v;
    h.lastFailureMs = QDateTime::currentMSecsSinceEpoch();
}

// Station and area take a byte each, start and length (below 2^20 for every
// area) the rest.
quint64 Poller::blockKey(int station, int area, int start, int length)
{
    return (quint64(station & 0xFF) << 56) | (quint64(area & 0xFF) << 48) | (quint64(quint32(start) & 0xFFFFFF) << 24) |
           quint64(quint32(length) & 0xFFFFFF);
}

void Poller::reindexBlocks()
{
    blockIndex.clear();
    exactIndex.clear();
    for (int i = 0; i < blocks.size(); ++i) {
        const BlockState &b = blocks.at(i);
        (b.exact ? exactIndex : blockIndex).insert(blockKey(b.station, b.area, b.start, b.length), i);
    }
}

void Poller::noteBlock(const QueuedRequest &r, const Verdict &v)
{
    const bool bits = qx768::isBitArea(r.areaType);
    // Bit blocks start on a byte and count bytes of eight bits.
    const int length = bits ? 8 * r.length : r.length;
    const quint64 key = blockKey(r.station, r.areaType, r.startAddress, length);
    auto at = blockIndex.constFind(key);
    if (at == blockIndex.constEnd()) {
        BlockState b;
        b.station = r.station;
        b.area = r.areaType;
        b.start = r.startAddress;
        b.length = length;
        blocks.append(b);
        at = blockIndex.insert(key, blocks.size() - 1);
    }
    BlockState &block = blocks[at.value()];
    block.last = v;
    if (v.outcome == Outcome::Good)
        block.lastGoodMs = QDateTime::currentMSecsSinceEpoch();
}

bool Poller::pause(std::atomic<bool> &stop, int ms)
{
    for (int waited = 0; waited < ms && !stop; waited += 10)
        QThread::msleep(10);
    return !stop;
}

void Poller::onceReadDone(int sourceKind, int sourceId, int status)
{
    --onceReadsPending;
    std::lock_guard<std::mutex> lock(events.mutex);
    events.onceReads.push_back({sourceKind, sourceId, status});
    events.changed.notify_all();
}

// The driver ends a run of five writes or five once-reads with one null when
// no cyclic read comes between, and serves them again on the next call: that
// null is answered by asking again at once. A second null in a row means
// that nothing can go now, and is waited out.
void Poller::answerNull(std::atomic<bool> &stop)
{
    if (++nullsInARow > 1)
        pause(stop, kNothingToSendMs);
}

bool Poller::othersPending()
{
    return onceReadsPending > 0 || (writes != nullptr && !writes->idle());
}

void Poller::endScan(bool publish)
{
    // The first scan is shown as soon as it ends, as its blocks were.
    const bool first = !firstScanEnded;
    firstScanEnded = true;
    ++scansDone;
    lastScanMs = scanClock.elapsed();
    lastScanTimeMs = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard<std::mutex> lock(events.mutex);
    // The lists are shared with the display, so the next change here copies
    // them: they are handed over only when the display waits for a scan.
    if (publish || first || events.wantScan)
        publishLocked();
    if (first)
        events.changed.notify_all();
}

void Poller::publishLocked()
{
    events.scans = scansDone;
    events.lastScanMs = lastScanMs;
    events.scanTimeMs = lastScanTimeMs;
    events.blocks = blocks;
    // Updated in place: once the display has let go of the copy it took,
    // a scan's statistics cost no map made anew (stations are never
    // forgotten, so the keys stay those seen).
    for (const int s : stationsSeen) {
        events.stations[s] = stationStats[static_cast<size_t>(s)];
        StationHealthState &h = events.health[s];
        h = stationHealth[static_cast<size_t>(s)];
        h.demotedUntilMs = demotions.demotedUntilEpochMs(s);
    }
    events.exchanges = exchanges;
    if (events.wantScan) {
        events.wantScan = false;
        events.changed.notify_all();
    }
}

// Until the first full scan has ended, every block is shown as it
// completes: a slave that does not answer holds a scan for seconds.
void Poller::publishBlock()
{
    if (firstScanEnded)
        return;
    std::lock_guard<std::mutex> lock(events.mutex);
    events.blocks = blocks;
    ++events.blockUpdates;
    events.changed.notify_all();
}

// Once, after the first give-up: what usually lies behind it.
void Poller::hintAtCauses(int station, const Verdict &v)
{
    if (hinted || !settings.notes || v.outcome == Outcome::Exception || v.outcome == Outcome::Good)
        return;
    hinted = true;
    const QString what = v.outcome == Outcome::Timeout ? QStringLiteral("did not answer")
                                                      : QStringLiteral("answered with %1").arg(verdictText(v));
    output::errorf("qx768-poll: station %d %s; the usual causes: another station number (-a), baud rate (-b), "
                   "parity or stop bits (-P, -s) than the PLC's, or the wiring (A and B swapped, no common "
                   "ground, no termination)\n",
                   unit_zero::shown(station), qPrintable(what));
}

void Poller::noteDemotion(int station, const Verdict &v, bool givenUp)
{
    if (demotions.note(station, v.outcome, givenUp) && settings.notes)
        output::errorf("qx768-poll: station %d demoted until %s: its frames are answered as no reply at once\n",
                       unit_zero::shown(station), qPrintable(demotions.until(station)));
}

void Poller::exchange(PendingFrame *frame)
{
    if (!inProgress)
        chosenClean = !othersPending();
    const QByteArray bytes = frame->bytes.left(frame->sendLength);
    const int replyLength = frame->replyLength;
    const QueuedRequest request = frame->request;
    // A demoted station's frame is not sent: it is answered "no reply" at
    // once, so the driver does its usual give-up and purge.
    const bool demoted = demotions.isDemoted(request.station);
    Reply reply;
    qint64 replyUs = -1;
    if (demoted) {
        trace("tx", bytes, QStringLiteral("not sent: station %1 demoted").arg(unit_zero::shown(request.station)));
    } else {
        // After a request that got no reply the line may have to prove
        // itself in step first; when it cannot, the frame stays unsent and
        // counts as unanswered.
        const bool inStep = line.resync(bytes, replyLength);
        lastStation = request.station;
        sentInScan = true;
        if (inStep) {
            trace("tx", bytes, QString());
            exchangeClock.start();
            reply = line.exchange(bytes, replyLength);
            replyUs = exchangeClock.nsecsElapsed() / 1000;
        } else {
            trace("tx", bytes, QStringLiteral("not sent: station %1 is out of step").arg(unit_zero::shown(request.station)));
        }
    }
    // A slave lacks a point of the block: no retry brings it, and the exact
    // reads take it over at once.
    ComInfo *const driverSettings = settings.driverSettings;
    const bool refusedAtOnce = driverSettings != nullptr && !settings.recordFraming && reply.exception &&
                               (reply.exceptionCode == 2 || reply.exceptionCode == 3) &&
                               request.operation == 0 &&
                               settings.exact.wouldTake(request.station, request.areaType, request.startAddress,
                                                        qx768::isBitArea(request.areaType) ? 8 * request.length
                                                                                           : request.length);
    const int retryLimit = driverSettings != nullptr ? driverSettings->retryLimit : 0;
    if (refusedAtOnce)
        driverSettings->retryLimit = 0;
    ComResult *result = api.DataCom(&reply.bytes, reply.bytes.size());
    if (refusedAtOnce)
        driverSettings->retryLimit = retryLimit;
    const int code = result->resultCode;
    const int kind = result->queueKind;
    const int resultStation = result->station;
    Verdict verdict = judgeReply(bytes, reply.bytes, replyLength, settings.recordFraming, code);
    if (demoted) {
        verdict.outcome = Outcome::Demoted;
        verdict.detail = demotions.until(request.station);
    }
    // A Modbus TCP reply of another transaction, protocol or unit reaches the
    // driver with a failing CRC, which Modbus TCP does not have: named by
    // the field that is wrong.
    const QString mismatch = line.replyMismatch();
    if (!mismatch.isEmpty() && verdict.outcome == Outcome::CrcError) {
        verdict.outcome = Outcome::BadReply;
        verdict.detail = mismatch;
    }
    const bool givenUp = !isGood(code) && code != ResultRetry;
    // The verdict's text only for those who show it.
    if (!demoted && (settings.trace || capture != nullptr)) {
        QString note = verdictText(verdict);
        if (givenUp && verdict.outcome == Outcome::Exception)
            note += QStringLiteral("; given up on the exception (code %1)").arg(code);
        else if (givenUp)
            note += QStringLiteral("; given up (code %1)").arg(code);
        else if (code == ResultRetry)
            note += QStringLiteral("; sent again");
        if (replyLength == 0 && verdict.outcome == Outcome::Good)
            note = QStringLiteral("no reply expected (broadcast)");
        judged(reply.bytes, note);
    }
    if (!demoted) {
        record(request.station, verdict, givenUp, replyUs);
        noteDemotion(request.station, verdict, givenUp);
    }
    inProgress = code == ResultRetry;
    if (givenUp && !demoted)
        hintAtCauses(request.station, verdict);
    if (kind == QueueKindCyclic) {
        noteBlock(request, verdict);
        if (!inProgress)
            publishBlock();
    }
    const bool refusedBlock = kind == QueueKindCyclic && givenUp && refused(request, verdict);
    if (writes != nullptr && (kind == QueueKindWrite || givenUp)) {
        if (kind == QueueKindWrite && !inProgress && result->sourceKind == kWriteSourceKind)
            writes->finished(result->sourceId, result->startAddress, result->length, isGood(code),
                             verdictText(verdict));
        if (refusedBlock)
            writes->refusedBlock(resultStation);
        else if (givenUp)
            writes->gaveUp(resultStation, verdictText(verdict));
    }
    if (kind == QueueKindCyclic && !inProgress)
        cyclicInScan = chosenClean ? cyclicInScan + 1 : 0;
    // The scan starts again on the list made without the refused block.
    if (refusedBlock)
        cyclicInScan = 0;
}

// A slave refuses a block it lacks a point of (exception 2, illegal data
// address, or 3, illegal data value, from some): the block's variables are
// read exactly as typed from now on, and the cyclic list is made again
// without them. The record framing's PLCs read the driver's blocks.
bool Poller::refused(const QueuedRequest &r, const Verdict &v)
{
    if (settings.recordFraming || v.outcome != Outcome::Exception || (v.exceptionCode != 2 && v.exceptionCode != 3))
        return false;
    const bool bits = qx768::isBitArea(r.areaType);
    const int length = bits ? 8 * r.length : r.length;
    if (!settings.variables)
        return false;
    const QList<int> made = settings.exact.refuse(r.station, r.areaType, r.startAddress, length);
    if (made.isEmpty())
        return false;
    const QList<ReadVarInfo> variables = settings.variables();
    QStringList names;
    for (int i : made)
        names << variables.value(i).hostText;
    if (settings.notes)
        output::errorf("qx768-poll: station %d refused the block of %d %s from area %d address %d (%s): reading %s "
                       "exactly as typed from now on\n",
                       unit_zero::shown(r.station), length, bits ? "bits" : "words", r.areaType, r.startAddress + 1,
                       qPrintable(verdictText(v)), qPrintable(names.join(QStringLiteral(", "))));
    QList<ReadVarInfo> cyclic;
    for (int i = 0; i < variables.size(); ++i)
        if (!settings.exact.exact(i))
            cyclic.append(variables.at(i));
    if (settings.mergeBlockLength > 0)
        cyclic = mergedReads(cyclic, settings.mergeBlockLength);
    settings.blocks = api.ReCreatReadVarList(&cyclic);
    // The blocks of the old list are gone.
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const BlockState &b) { return !b.exact; }),
                 blocks.end());
    reindexBlocks();
    return true;
}

void Poller::noteExact(const ExactRequest &r, const Verdict &v, const QByteArray &values)
{
    const quint64 key = blockKey(r.station, r.area, r.start, r.count);
    auto at = exactIndex.constFind(key);
    if (at == exactIndex.constEnd()) {
        BlockState b;
        b.station = r.station;
        b.area = r.area;
        b.start = r.start;
        b.length = r.count;
        b.exact = true;
        blocks.append(b);
        at = exactIndex.insert(key, blocks.size() - 1);
    }
    BlockState *it = &blocks[at.value()];
    it->last = v;
    if (v.outcome == Outcome::Good) {
        it->lastGoodMs = QDateTime::currentMSecsSinceEpoch();
        it->values = values;
    }
}

// The exact reads go out past the driver, once a scan, each tried again
// after a failed reply as the driver does (an exception is an answer).
void Poller::readExact(std::atomic<bool> &stop)
{
    // Without exact variables no requests are made each scan.
    if (!settings.exact.any())
        return;
    for (const ExactRequest &r : settings.exact.requests()) {
        const QByteArray frame = exactReadFrame(r);
        const QString what = QStringLiteral("exact read of %1 %2 from area %3 address %4")
                                 .arg(r.count)
                                 .arg(qx768::isBitArea(r.area) ? QStringLiteral("bits") : QStringLiteral("words"))
                                 .arg(r.area)
                                 .arg(r.start + 1);
        // A demoted station's exact reads wait for its probe as its frames do.
        if (demotions.isDemoted(r.station)) {
            Verdict v;
            v.outcome = Outcome::Demoted;
            v.detail = demotions.until(r.station);
            trace("tx", frame, what + QStringLiteral(": not sent: station %1 demoted").arg(unit_zero::shown(r.station)));
            noteExact(r, v, QByteArray());
            continue;
        }
        for (int attempt = 0;; ++attempt) {
            QString why;
            if (stop || line.lost(why))
                return;
            const bool inStep = line.resync(frame, exactReplyLength(r));
            lastStation = r.station;
            sentInScan = true;
            Reply reply;
            qint64 replyUs = -1;
            if (inStep) {
                trace("tx", frame, what);
                exchangeClock.start();
                reply = line.exchange(frame, exactReplyLength(r));
                replyUs = exchangeClock.nsecsElapsed() / 1000;
            } else {
                trace("tx", frame, what + QStringLiteral(": not sent: station %1 is out of step").arg(unit_zero::shown(r.station)));
            }
            QByteArray values;
            const Verdict v = judgeExactReply(r, frame, reply.bytes, values);
            const bool again = v.outcome != Outcome::Good && v.outcome != Outcome::Exception && attempt < settings.retries;
            judged(reply.bytes, verdictText(v) + (again ? QStringLiteral("; sent again") : QString()));
            const bool givenUp = !again && v.outcome != Outcome::Good;
            record(r.station, v, givenUp, replyUs);
            noteDemotion(r.station, v, givenUp);
            if (!again) {
                noteExact(r, v, values);
                break;
            }
        }
    }
}

bool Poller::reconnect(std::atomic<bool> &stop, const QString &why)
{
    output::errorf("qx768-poll: line %s lost: %s%s\n", qPrintable(line.describe()), qPrintable(why),
                   settings.reconnect ? "; reconnecting" : "");
    line.close();
    {
        std::lock_guard<std::mutex> lock(events.mutex);
        events.lineDown = true;
        events.lineDownSinceMs = QDateTime::currentMSecsSinceEpoch();
    }
    // The values shown go stale while the line is down.
    endScan(true);
    scanClock.restart();
    if (!settings.reconnect)
        return false;
    QElapsedTimer down;
    down.start();
    int waitMs = kReconnectFirstMs;
    for (;;) {
        if (!pause(stop, waitMs))
            return false;
        QString error, note;
        if (line.open(error, note)) {
            if (capture != nullptr)
                capture->lineOpened();
            break;
        }
        output::errorf("qx768-poll: %s; next try in %d ms\n", qPrintable(error), qMin(2 * waitMs, kReconnectLimitMs));
        waitMs = qMin(2 * waitMs, kReconnectLimitMs);
        endScan(true);
        scanClock.restart();
    }
    output::errorf("qx768-poll: line %s back after %.1f s\n", qPrintable(line.describe()), down.elapsed() / 1000.0);
    std::lock_guard<std::mutex> lock(events.mutex);
    events.lineDown = false;
    return true;
}

// A full scan is every block of the cyclic read list read once, each chosen
// while no write or once-read waited (so that it shows what they did). The
// list rotates, so that many finished cyclic reads in a row are each block
// once. Without a cyclic list a scan is the turn on which nothing waits.
void Poller::run(std::atomic<bool> &stop)
{
    scanClock.start();
    qint64 scans = 0;
    while (!stop) {
        QString why;
        if (line.lost(why) && !reconnect(stop, why))
            break;
        if (writes != nullptr)
            writes->feed(driverWrites);
        PendingFrame *frame = api.ComCommunication();
        bool scanComplete = false;
        if (frame != nullptr) {
            nullsInARow = 0;
            exchange(frame);
            scanComplete = settings.blocks > 0 && cyclicInScan >= settings.blocks;
        } else if (settings.blocks == 0 && !othersPending()) {
            scanComplete = true;
        } else {
            answerNull(stop);
            continue;
        }
        if (!scanComplete)
            continue;
        readExact(stop);
        endScan(false);
        cyclicInScan = 0;
        if (settings.scanLimit > 0 && ++scans >= settings.scanLimit)
            break;
        // Without a cyclic list a scan is an idle turn, and with every
        // station demoted nothing went out: never spin on it.
        constexpr int kIdleScanMs = 10;
        const bool idle = frame == nullptr || !sentInScan;
        sentInScan = false;
        if (!pause(stop, idle ? qMax(settings.intervalMs, kIdleScanMs) : settings.intervalMs))
            break;
        scanClock.restart();
    }
    std::lock_guard<std::mutex> lock(events.mutex);
    publishLocked();
    events.finished = true;
    events.changed.notify_all();
}

} // namespace host
