/*
 * Carries the poller's events to standard output on the main thread. Each pass of run() takes the
 * finished single reads, copies the scan's state under the events' mutex, lets go of it, then
 * queues typed writes and shows the scan if it is new. The values themselves come from the
 * session. queueReadOnce() belongs before run(), as results are matched by their position in its
 * list.
 */
#include "display.h"

#include "console_reader.h"
#include "value_status.h"

#include <QJsonDocument>

#include <cstdio>
#include <memory>
#include <unistd.h>

Display::Display(const PollOptions &o, DriverSession &s, PollEvents &e, std::atomic<bool> &st)
    : options(o), session(s), events(e), stop(st)
{
    // The screen is cleared between tables only on a terminal; JSON, a single scan and redirected
    // output stay free of escape codes.
    tty = isatty(STDOUT_FILENO) != 0 && !options.json && !options.once;
}

void Display::queueReadOnce()
{
    for (int k = 0; k < options.readOnce.size(); ++k) {
        const Variable &v = options.readOnce.at(k);
        // The id is the position plus one, which showReadOnce() turns back: the first variable
        // goes out as 1 and returns to index 0.
        session.queueReadOnce(v, k + 1);
        readOnce.append({v, session.stationOf(v.station), false, {}});
    }
}

void Display::showReadOnce(const OnceReadDone &done)
{
    const int k = done.sourceId - 1;
    if (done.sourceKind != kReadOnceSourceKind || k < 0 || k >= readOnce.size())
        return;
    ++readOnceReported;
    ReadOnceResult &r = readOnce[k];
    r.ok = done.status == OnceReadCompleted;
    if (r.ok)
        r.values = session.readValues(r.variable, r.station);
    if (!options.json)
        std::printf("read-once %d:%d: %s\n", r.variable.area, r.variable.address,
                    r.ok ? qPrintable(r.values.join(QLatin1Char(' '))) : "failed");
}

bool Display::queueWrite(const WriteOption &w, int id, QString &error)
{
    std::deque<WritePiece> pieces;
    if (!session.makeWrite(w, id, pieces, error))
        return false;
    if (session.writeFeeder() != nullptr)
        session.writeFeeder()->add(pieces);
    return true;
}

void Display::queueTyped(const QString &typed)
{
    if (typed.isEmpty())
        return;
    WriteOption w;
    QString message;
    // The ids run 1001, 1002 and so on; a line that does not parse uses none up, as || stops
    // before the count. The option's name is cut from the message because the user typed none.
    if (!parseWriteOption(typed, w, message) || !queueWrite(w, 1000 + ++typedWrites, message))
        std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(message.replace(QLatin1String("--write "), QString())));
}

void Display::showScan(const Scan &scan)
{
    // The image is read while the communication thread goes on polling, as
    // an HMI's display does.
    QList<ValueRow> rows;
    // Counted afresh for each scan, so the exit status reflects the last one shown.
    failedValues = 0;
    for (const Variable &v : options.variables) {
        const int station = session.stationOf(v.station);
        rows.append({v, station, session.readValues(v, station), valueStatus(v, station, scan.blocks, scan.lineDown)});
        if (!rows.last().status.good())
            ++failedValues;
    }
    // JSON carries the read-once results only when all have reported; until then it gets an empty
    // list.
    const bool readOnceDone = readOnceReported >= readOnce.size();
    if (options.json) {
        const QJsonObject object = scanObject(scan.number, scan.time, scan.ms, rows,
                                              readOnceDone ? readOnce : QList<ReadOnceResult>(), scan.stats,
                                              scan.exchanges);
        std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    } else {
        std::printf("%s%s%s", tty ? "\033[H\033[2J" : "", qPrintable(renderTable(rows)),
                    qPrintable(renderCounters(scan.stats, scan.exchanges, scan.ms)));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "qx768-poll: standard output is closed: stopping\n");
        stop = true;
    }
}

int Display::exitStatus(const StationStats &total, int lostWrites) const
{
    // Checked first, since a silent PLC also accounts for lost writes and bad values. A run that
    // sent nothing does not count as silence.
    if (total.sent > 0 && total.good == 0) {
        std::fprintf(stderr, "qx768-poll: the PLC never answered\n");
        return ExitNoAnswer;
    }
    int failedReadOnce = 0;
    for (const ReadOnceResult &r : readOnce)
        if (!r.ok)
            ++failedReadOnce;
    if (lostWrites > 0) {
        std::fprintf(stderr, "qx768-poll: %d write request(s) did not reach the PLC\n", lostWrites);
        return ExitFailures;
    }
    if (options.once && (failedValues > 0 || failedReadOnce > 0)) {
        std::fprintf(stderr, "qx768-poll: %d value(s) and %d read-once(s) were not good\n", failedValues,
                     failedReadOnce);
        return ExitFailures;
    }
    return ExitOk;
}

int Display::run()
{
    std::unique_ptr<ConsoleReader> console;
    if (options.interactive)
        console = std::make_unique<ConsoleReader>([this] { events.changed.notify_all(); });
    qint64 shownScans = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(events.mutex);
        // No condition is tested, so an early or missed wake-up does no harm: each pass looks at
        // all the state, and the next comes after 100 ms at the latest.
        events.changed.wait_for(lock, std::chrono::milliseconds(100));
        while (!events.onceReads.empty()) {
            const OnceReadDone done = events.onceReads.front();
            events.onceReads.pop_front();
            // Released for the output, so that printing does not hold up the poller.
            lock.unlock();
            showReadOnce(done);
            lock.lock();
        }
        Scan scan;
        scan.number = events.scans;
        scan.ms = events.lastScanMs;
        scan.exchanges = events.exchanges;
        scan.time = events.scanTime;
        scan.blocks = events.blocks;
        scan.lineDown = events.lineDown;
        scan.stats = events.stations;
        const bool finished = events.finished;
        lock.unlock();
        QString typed;
        while (console && console->take(typed))
            queueTyped(typed);
        // Scans finished between two passes are skipped: after 5, a count of 7 shows 7 alone.
        if (scan.number > shownScans) {
            shownScans = scan.number;
            showScan(scan);
        }
        // Tested last, and from the same copy as the scan, so the final scan is shown before the
        // loop ends.
        if (finished)
            break;
    }
    console.reset();

    int lostWrites = 0;
    if (session.writeFeeder() != nullptr) {
        session.writeFeeder()->abandon();
        lostWrites = session.writeFeeder()->lost();
    }
    std::lock_guard<std::mutex> lock(events.mutex);
    StationStats total;
    for (const StationStats &s : events.stations)
        total.add(s);
    // With JSON the statistics go to standard error, to keep them out of the objects on standard
    // output.
    std::fputs(qPrintable(renderStatistics(events.stations)), options.json ? stderr : stdout);
    std::fflush(stdout);
    return exitStatus(total, lostWrites);
}
