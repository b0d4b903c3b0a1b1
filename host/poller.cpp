/*
 * Takes one frame at a time from the driver, sends it over the line and hands the reply back,
 * until told to stop. While DataCom works on a reply, the driver's callbacks return through
 * g_running to the same Poller. Counts, once-read results and finished scans go into the shared
 * PollEvents under its mutex, and waiters are woken when a once-read ends, a scan completes or the
 * loop finishes. The scan counters belong to the loop alone and need no lock.
 */
#include "poller.h"

#include <QDateTime>
#include <QThread>
#include <cstdio>

namespace {

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The callbacks carry no object pointer, so they find their poller here; the constructor sets it
// and the destructor clears it, which allows one living Poller at a time.
Poller *g_running = nullptr;

} // namespace

void OSTREL_CDECL pollerOnceReadDone(int, int sourceKind, int sourceId, int status)
{
    if (g_running)
        g_running->onceReadDone(sourceKind, sourceId, status);
}

void OSTREL_CDECL pollerCommError(QList<QueuedRequest> *, int sourceKind, int)
{
    if (g_running)
        g_running->commError(sourceKind);
}

void StationStats::add(const StationStats &o)
{
    sent += o.sent;
    received += o.received;
    good += o.good;
    retries += o.retries;
    giveUps += o.giveUps;
    exceptions += o.exceptions;
    timeouts += o.timeouts;
    crcErrors += o.crcErrors;
    lengthErrors += o.lengthErrors;
}

Poller::Poller(DriverApi &a, ComInfo &i, Line &l, const PollSettings &s, PollEvents &e)
    : api(a), info(i), line(l), settings(s), events(e)
{
    g_running = this;
}

Poller::~Poller()
{
    g_running = nullptr;
}

void Poller::trace(const char *direction, const QByteArray &bytes, const QString &note)
{
    if (!settings.trace)
        return;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    std::fprintf(stderr, "%s %s %s%s%s\n", qPrintable(time), direction,
                 bytes.isEmpty() ? "(nothing)" : qPrintable(hexText(bytes)), note.isEmpty() ? "" : "  ",
                 qPrintable(note));
}

void Poller::record(int station, const Reply &reply, int replyLength, int code)
{
    std::lock_guard<std::mutex> lock(events.mutex);
    ++events.exchanges;
    StationStats &s = events.stations[station];
    ++s.sent;
    if (!reply.bytes.isEmpty())
        ++s.received;
    const bool good = code == ResultLocalGood || code == ResultForeignGood;
    if (good) {
        ++s.good;
        return;
    }
    if (code == ResultRetry)
        ++s.retries;
    else
        ++s.giveUps;
    // The order decides the class: an exception first, then silence where bytes were expected,
    // then a wrong size. With 8 bytes expected, 5 count as a length error, while 8 that were still
    // refused count as a CRC error.
    if (reply.exception)
        ++s.exceptions;
    else if (reply.bytes.isEmpty() && replyLength > 0)
        ++s.timeouts;
    else if (reply.bytes.size() != replyLength)
        ++s.lengthErrors;
    else
        ++s.crcErrors;
}

bool Poller::pause(std::atomic<bool> &stop, int ms)
{
    // Sleeps in steps of 10 ms so that a stop is noticed soon: 25 ms takes three steps, and 0 only
    // tests the flag.
    for (int waited = 0; waited < ms && !stop; waited += 10)
        QThread::msleep(10);
    return !stop;
}

void Poller::onceReadDone(int sourceKind, int sourceId, int status)
{
    // This runs inside DataCom, so run must not hold the mutex during that call: it is not
    // recursive.
    std::lock_guard<std::mutex> lock(events.mutex);
    events.onceReads.push_back({sourceKind, sourceId, status});
    events.changed.notify_all();
}

void Poller::commError(int sourceKind)
{
    trace("!!", QByteArray(), QStringLiteral("request given up (source kind %1)").arg(sourceKind));
}

// A full scan is every block of the cyclic list read once, in a row, after
// the write and once-read queues ran empty (two cyclic reads in a row show
// that: the scheduler serves those queues first). The driver's scanDone flag
// confirms a clean round; a round with failures ends on its own count, so a
// dead line still completes scans and shows its errors.
void Poller::run(std::atomic<bool> &stop)
{
    QElapsedTimer scanClock;
    scanClock.start();
    while (!stop) {
        PendingFrame *frame = api.ComCommunication();
        bool scanComplete = false;
        if (frame == nullptr) {
            // Without a cyclic list an idle turn is a scan. With one, an idle turn needs both the
            // flag and the full count; failures do not end the scan here.
            scanComplete = settings.blocks == 0 || (info.scanDone != 0 && cyclicInScan >= settings.blocks);
            if (!scanComplete) {
                pause(stop, 10);
                continue;
            }
        } else {
            const QByteArray bytes = frame->bytes.left(frame->sendLength);
            const int replyLength = frame->replyLength;
            const int station = frame->request.station;
            trace("tx", bytes, QString());
            const Reply reply = line.exchange(bytes, replyLength);
            ComResult *result = api.DataCom(&reply.bytes, reply.bytes.size());
            const int code = result->resultCode;
            QString note = QStringLiteral("code %1").arg(code);
            if (reply.exception)
                note += QStringLiteral(", exception %1").arg(reply.exceptionCode);
            else if (reply.bytes.isEmpty() && replyLength > 0)
                note += QStringLiteral(", timeout");
            trace("rx", reply.bytes, note);
            record(station, reply, replyLength, code);
            if (code != ResultLocalGood && code != ResultForeignGood)
                ++failuresInScan;
            // A retry leaves the count as it is. Otherwise a cyclic read counts only when the one
            // before it was cyclic too: with 3 blocks, a write and then cyclic reads give 0, 0, 1,
            // 2, 3, so the fourth read fills the count.
            if (code != ResultRetry) {
                const bool cyclic = result->queueKind == QueueKindCyclic;
                if (!cyclic)
                    cyclicInScan = 0;
                else if (previousWasCyclic)
                    ++cyclicInScan;
                previousWasCyclic = cyclic;
            }
            scanComplete = settings.blocks > 0 && cyclicInScan >= settings.blocks &&
                           (info.scanDone != 0 || failuresInScan > 0);
        }
        if (!scanComplete)
            continue;
        {
            std::lock_guard<std::mutex> lock(events.mutex);
            ++events.scans;
            events.lastScanMs = scanClock.elapsed();
            events.changed.notify_all();
        }
        // A flag left set would confirm the next round before it was read. previousWasCyclic is
        // kept, so a round that follows directly counts from its first read.
        info.scanDone = 0;
        cyclicInScan = 0;
        failuresInScan = 0;
        // Without a cyclic list a scan is an idle turn: never spin on it.
        if (!pause(stop, frame == nullptr ? qMax(settings.intervalMs, 10) : settings.intervalMs))
            break;
        scanClock.restart();
    }
    // Set under the mutex, so that a waiter cannot test the flag and then miss the wake-up.
    std::lock_guard<std::mutex> lock(events.mutex);
    events.finished = true;
    events.changed.notify_all();
}
