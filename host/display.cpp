#include "display.h"

#include "console_reader.h"

#include <QJsonDocument>

#include <cstdio>
#include <memory>
#include <unistd.h>

Display::Display(const PollOptions &o, DriverSession &s, PollEvents &e, std::atomic<bool> &st)
    : options(o), session(s), events(e), stop(st)
{
    tty = isatty(STDOUT_FILENO) != 0 && !options.json && !options.once;
}

void Display::queueReadOnce()
{
    for (int k = 0; k < options.readOnce.size(); ++k) {
        const Variable &v = options.readOnce.at(k);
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

void Display::queueTyped(const QString &typed)
{
    if (typed.isEmpty())
        return;
    WriteOption w;
    QString message;
    if (!parseWriteOption(typed, w, message) || !session.queueWrite(w, 1000 + ++typedWrites, message))
        std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(message.replace(QLatin1String("--write "), QString())));
}

void Display::showScan(qint64 scans, qint64 scanMs, qint64 exchanges, const QMap<int, StationStats> &stats)
{
    // The image is read while the communication thread goes on polling, as
    // an HMI's display does.
    QList<ValueRow> rows;
    for (const Variable &v : options.variables)
        rows.append({v, session.stationOf(v.station), session.readValues(v, session.stationOf(v.station))});
    const bool readOnceDone = readOnceReported >= readOnce.size();
    if (options.json) {
        const QJsonObject object =
            scanObject(scans, scanMs, rows, readOnceDone ? readOnce : QList<ReadOnceResult>(), stats, exchanges);
        std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    } else {
        std::printf("%s%s%s", tty ? "\033[H\033[2J" : "", qPrintable(renderTable(rows)),
                    qPrintable(renderCounters(stats, exchanges, scanMs)));
    }
    std::fflush(stdout);
    if (options.once && (readOnceDone || scans >= 3))
        stop = true;
}

int Display::run()
{
    std::unique_ptr<ConsoleReader> console;
    if (options.interactive)
        console = std::make_unique<ConsoleReader>([this] { events.changed.notify_all(); });
    qint64 shownScans = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(events.mutex);
        events.changed.wait_for(lock, std::chrono::milliseconds(100));
        while (!events.onceReads.empty()) {
            const OnceReadDone done = events.onceReads.front();
            events.onceReads.pop_front();
            lock.unlock();
            showReadOnce(done);
            lock.lock();
        }
        const qint64 scans = events.scans;
        const qint64 scanMs = events.lastScanMs;
        const qint64 exchanges = events.exchanges;
        const QMap<int, StationStats> stats = events.stations;
        const bool finished = events.finished;
        lock.unlock();
        QString typed;
        while (console && console->take(typed))
            queueTyped(typed);
        if (scans > shownScans) {
            shownScans = scans;
            showScan(scans, scanMs, exchanges, stats);
        }
        if (finished)
            break;
    }

    std::lock_guard<std::mutex> lock(events.mutex);
    StationStats total;
    for (const StationStats &s : events.stations)
        total.add(s);
    std::fputs(qPrintable(renderStatistics(events.stations)), options.json ? stderr : stdout);
    if (total.sent > 0 && total.good == 0) {
        std::fprintf(stderr, "qx768-poll: the PLC never answered\n");
        return ExitNoAnswer;
    }
    return ExitOk;
}
