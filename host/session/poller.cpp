#include "session/poller.h"

#include "line/unit_zero.h"
#include "protocol/areas.h"

#include <algorithm>

namespace host {

namespace {

// Asked again after this long when the driver had nothing to send although
// requests wait (they cannot go yet).
constexpr int kNothingToSendMs = 10;

Poller *g_running = nullptr;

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

// Copied into the list handed over before, in place: once the display has
// let go of it nothing is allocated (while it holds it, writing detaches).
// The table's own list is thus never shared, and noting a reply in it copies
// nothing.
void handOverBlocks(QList<BlockState> &shown, const QList<BlockState> &table)
{
    if (shown.size() == table.size()) {
        std::copy(table.cbegin(), table.cend(), shown.begin());
        return;
    }
    shown = table;
    shown.detach();
}

} // namespace

void OSTREL_CDECL pollerOnceReadDone(int, int sourceKind, int sourceId, int status)
{
    if (g_running)
        g_running->onceReadDone(sourceKind, sourceId, status);
}

// A give-up is seen in DataCom's result code, in order with its frame.
void OSTREL_CDECL pollerCommError(QList<QueuedRequest> *, int, int) {}

Poller::Poller(OstrelQx768Api &a, Transport &l, const PollSettings &s, PollEvents &e, WriteFeeder *w, CaptureTap *c,
               PollClock k, Say y)
    : api(a), line(l), settings(s), events(e), writes(w), clock(std::move(k)), say(std::move(y)), driverWrites(a),
      log(s.trace, c, say),
      demotions({s.demoteAfter, s.severalStations, s.demoteFirstMs, s.demoteMaxMs}, clock.demotionClock()),
      plan(a, {s.blocks, s.exact, s.variables, s.mergeBlockLength, s.recordFraming}),
      step(a, l, demotions, plan, log, {s.recordFraming, s.driverSettings, s.retries}),
      reconnector(l, log, clock, say, s.reconnect), blocks(clock.epochMs), book(clock.epochMs),
      onceReadsPending(s.onceReads)
{
    g_running = this;
    line.setStepListener(this);
    if (settings.hostWrites)
        hostWriter = std::make_unique<HostWriter>(settings.writeFunctions, settings.blockLength,
                                                  [this](const QString &note) {
                                                      if (settings.notes)
                                                          sayf(say, "qx768-poll: %s\n", qPrintable(note));
                                                  });
}

Poller::~Poller()
{
    line.setStepListener(nullptr);
    g_running = nullptr;
}

void Poller::lateReply(const QByteArray &bytes, int station, qint64 latencyNs)
{
    // Bytes that answer nothing sent are put to the station asked last.
    const int s = station >= 0 ? station : step.lastStation();
    const qint64 ms = latencyNs / 1000000;
    log.late(bytes, station < 0 ? QStringLiteral("late bytes, dropped before the next request")
                                : QStringLiteral("late reply of station %1 (%2 ms after its request), dropped")
                                      .arg(unit_zero::shown(station))
                                      .arg(ms));
    qint64 shortestMs = 0;
    if (!book.late(s, station < 0 ? 0 : ms, shortestMs) || !settings.notes)
        return;
    // Rounded up to a tenth of a second, with a quarter more for its spread.
    const int fits = static_cast<int>((shortestMs * 5 / 4 + 99) / 100 * 100);
    sayf(say,
         "qx768-poll: station %d answers after about %lld ms; the response timeout is %d ms (-o %s): use "
         "-o %s or more\n",
         unit_zero::shown(station), static_cast<long long>((shortestMs + 5) / 10 * 10), settings.responseTimeoutMs,
         qPrintable(secondsText(settings.responseTimeoutMs)), qPrintable(secondsText(fits)));
}

void Poller::probeSent(const QByteArray &frame)
{
    log.sent(frame, QStringLiteral("probe: station %1 may still answer an earlier request")
                        .arg(unit_zero::shown(frame.isEmpty() ? 0 : static_cast<quint8>(frame.at(0)))));
}

void Poller::probeAnswered(const QByteArray &reply, bool inStep)
{
    log.judged(reply, inStep ? QStringLiteral("probe answered: in step")
                             : reply.isEmpty() ? QStringLiteral("probe timeout: the request is not sent")
                                               : QStringLiteral("not the probe's reply: the request is not sent"));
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
void Poller::answerNull(const std::atomic<bool> &stop)
{
    if (++nullsInARow > 1)
        clock.pause(stop, kNothingToSendMs);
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
    scanEndMs = clock.monotonicMs();
    lastScanMs = scanEndMs - scanStartMs;
    lastScanTimeMs = clock.epochMs();
    std::lock_guard<std::mutex> lock(events.mutex);
    // Handed over only when the display waits for a scan.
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
    publishStateLocked();
    if (events.wantScan) {
        events.wantScan = false;
        events.changed.notify_all();
    }
}

void Poller::publishStateLocked()
{
    events.wantState.store(false, std::memory_order_relaxed);
    handOverBlocks(events.blocks, blocks.blocks());
    // Updated in place: once the display has let go of the copy it took,
    // a scan's statistics cost no map made anew.
    book.publish(events.stations, events.health, demotions);
    events.exchanges = book.exchanges();
}

// Until the first full scan has ended, every block is shown as it
// completes: a slave that does not answer holds a scan for seconds.
void Poller::publishBlock()
{
    if (firstScanEnded) {
        // Later, only when the live table asks, so that a scan longer than
        // its render interval does not hold the table back.
        if (!events.wantState.load(std::memory_order_relaxed))
            return;
        std::lock_guard<std::mutex> lock(events.mutex);
        publishStateLocked();
        ++events.stateUpdates;
        events.changed.notify_all();
        return;
    }
    std::lock_guard<std::mutex> lock(events.mutex);
    handOverBlocks(events.blocks, blocks.blocks());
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
    sayf(say,
         "qx768-poll: station %d %s; the usual causes: another station number (-a), baud rate (-b), "
         "parity or stop bits (-P, -s) than the PLC's, or the wiring (A and B swapped, no common "
         "ground, no termination)\n",
         unit_zero::shown(station), qPrintable(what));
}

void Poller::noteDemotion(int station, const Verdict &v, bool givenUp)
{
    if (demotions.note(station, v.outcome, givenUp) && settings.notes)
        sayf(say, "qx768-poll: station %d demoted until %s: its frames are answered as no reply at once\n",
             unit_zero::shown(station), qPrintable(demotions.until(station)));
}

void Poller::exchange(const PendingFrame &frame)
{
    if (!inProgress)
        chosenClean = !othersPending();
    const DriverExchange x = step.driverFrame(frame);
    const int station = x.request.station;
    if (!x.demoted) {
        book.record(station, x.verdict, x.givenUp, x.replyUs);
        noteDemotion(station, x.verdict, x.givenUp);
    }
    inProgress = x.retry;
    if (x.givenUp && !x.demoted)
        hintAtCauses(station, x.verdict);
    const bool cyclic = x.result.queueKind == QueueKindCyclic;
    if (cyclic) {
        blocks.noteCyclic(x.request, x.verdict);
        if (!inProgress)
            publishBlock();
    }
    const bool refusedBlock = cyclic && x.givenUp && refused(x.request, x.verdict);
    if (writes != nullptr)
        tellWrites(x, refusedBlock);
    if (cyclic && !inProgress)
        cyclicInScan = chosenClean ? cyclicInScan + 1 : 0;
    // The scan starts again on the list made without the refused block.
    if (refusedBlock)
        cyclicInScan = 0;
}

void Poller::tellWrites(const DriverExchange &x, bool refusedBlock)
{
    const bool write = x.result.queueKind == QueueKindWrite;
    if (!write && !x.givenUp)
        return;
    if (write && !x.retry && x.result.sourceKind == kWriteSourceKind)
        writes->finished(x.result.sourceId, x.result.startAddress, x.result.length, x.good,
                         verdictText(x.verdict));
    if (refusedBlock)
        writes->refusedBlock(x.result.station);
    else if (x.givenUp)
        writes->gaveUp(x.result.station, verdictText(x.verdict));
}

bool Poller::refused(const QueuedRequest &r, const Verdict &v)
{
    const QStringList names = plan.refused(r, v);
    if (names.isEmpty())
        return false;
    if (settings.notes)
        sayf(say,
             "qx768-poll: station %d refused the block of %d %s from area %d address %d (%s): reading %s "
             "exactly as typed from now on\n",
             unit_zero::shown(r.station), requestElements(r), qx768::isBitArea(r.areaType) ? "bits" : "words",
             r.areaType, r.startAddress + 1, qPrintable(verdictText(v)), qPrintable(names.join(QStringLiteral(", "))));
    // The blocks of the old list are gone.
    blocks.dropCyclic();
    return true;
}

// The exact reads go out past the driver, once a scan, each tried again
// after a failed reply as the driver does.
void Poller::readExact(const std::atomic<bool> &stop)
{
    // Without exact variables no requests are made each scan.
    if (!plan.exact().any())
        return;
    for (const ExactRequest &r : plan.exact().requests()) {
        // A demoted station's exact reads wait for its probe as its frames do.
        if (demotions.isDemoted(r.station)) {
            Verdict v;
            v.outcome = Outcome::Demoted;
            v.detail = demotions.until(r.station);
            log.sent(exactReadFrame(r), exactReadText(r) + QStringLiteral(": not sent: station %1 demoted")
                                                                     .arg(unit_zero::shown(r.station)));
            blocks.noteExact(r, v, QByteArray());
            continue;
        }
        HostAttempt last;
        if (!untilAnswered(stop, r.station, [&](int attempt) { return step.exactRead(r, attempt); }, last))
            return;
        blocks.noteExact(r, last.verdict, last.values);
    }
}

std::optional<Verdict> Poller::askOwn(const std::atomic<bool> &stop, const QByteArray &frame, int replyLength,
                                      int station, const QString &what,
                                      const std::function<Verdict(const QByteArray &)> &judge)
{
    // A demoted station's requests wait for its probe as its frames do.
    if (demotions.isDemoted(station)) {
        Verdict v;
        v.outcome = Outcome::Demoted;
        v.detail = demotions.until(station);
        log.sent(frame, what + QStringLiteral(": not sent: station %1 demoted").arg(unit_zero::shown(station)));
        return v;
    }
    const HostJudge judgeReply = [&judge](const QByteArray &, const QByteArray &reply, QByteArray &) {
        return judge(reply);
    };
    HostAttempt last;
    if (!untilAnswered(stop, station,
                       [&](int attempt) { return step.hostRequest(frame, replyLength, station, what, judgeReply, attempt); },
                       last))
        return std::nullopt;
    return last.verdict;
}

bool Poller::writeOwn(const std::atomic<bool> &stop, int most)
{
    const WriteExchange exchange = [&](const QByteArray &frame, int replyLength, int station, const QString &what,
                                       const std::function<Verdict(const QByteArray &)> &judge) {
        const std::optional<Verdict> v = askOwn(stop, frame, replyLength, station, what, judge);
        if (v && v->outcome != Outcome::Good && v->outcome != Outcome::Demoted)
            hintAtCauses(station, *v);
        return v;
    };
    return hostWriter->run(exchange, *writes, most);
}

bool Poller::untilAnswered(const std::atomic<bool> &stop, int station, const std::function<HostAttempt(int)> &attempt,
                           HostAttempt &last)
{
    for (int n = 0;; ++n) {
        QString why;
        if (stop || line.lost(why))
            return false;
        last = attempt(n);
        book.record(station, last.verdict, last.givenUp, last.replyUs);
        noteDemotion(station, last.verdict, last.givenUp);
        if (!last.again)
            return true;
    }
}

bool Poller::reconnect(const std::atomic<bool> &stop, const QString &why)
{
    // The values shown go stale while the line is down.
    const Reconnect::Hooks hooks{[this](qint64 sinceMs) {
                                           {
                                               std::lock_guard<std::mutex> lock(events.mutex);
                                               events.lineDown = true;
                                               events.lineDownSinceMs = sinceMs;
                                           }
                                           endScan(true);
                                           scanStartMs = clock.monotonicMs();
                                       },
                                       [this] {
                                           endScan(true);
                                           scanStartMs = clock.monotonicMs();
                                       }};
    if (!reconnector.run(stop, why, hooks))
        return false;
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
    scanStartMs = clock.monotonicMs();
    qint64 scans = 0;
    while (!stop) {
        QString why;
        if (line.lost(why) && !reconnect(stop, why))
            break;
        if (writes != nullptr && hostWriter) {
            writes->feed(*hostWriter);
            // Between the driver's requests, never inside one's retries; a
            // long run of writes lets one of the driver's requests go after
            // every few, as the driver's scheduler does.
            if (hostWriter->held() > 0 && !inProgress) {
                const bool driverWaits = settings.blocks > 0 || onceReadsPending > 0;
                if (!writeOwn(stop, driverWaits ? host::kWritesInARow : 0))
                    continue;
                // A scan shows what the writes did.
                cyclicInScan = 0;
                if (hostWriter->held() == 0)
                    continue;
            }
        } else if (writes != nullptr) {
            writes->feed(driverWrites);
        }
        PendingFrame *frame = api.ComCommunication();
        bool scanComplete = false;
        if (frame != nullptr) {
            nullsInARow = 0;
            exchange(*frame);
            scanComplete = plan.blocks() > 0 && cyclicInScan >= plan.blocks();
        } else if (plan.blocks() == 0 && !othersPending()) {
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
        const bool sent = step.takeSent();
        const bool idle = frame == nullptr || !sent;
        const int pauseMs = idle ? qMax(settings.intervalMs, kIdleScanMs) : settings.intervalMs;
        if (!clock.pause(stop, pauseMs))
            break;
        // The live table asked during the pause: nothing changed in it, so
        // the scan's end answers, not its first block.
        if (settings.intervalMs > 0)
            events.wantState.store(false, std::memory_order_relaxed);
        // Without a pause the next scan starts where this one ended.
        scanStartMs = pauseMs > 0 ? clock.monotonicMs() : scanEndMs;
    }
    std::lock_guard<std::mutex> lock(events.mutex);
    publishLocked();
    events.finished = true;
    events.changed.notify_all();
}

} // namespace host
