#include "present/display.h"

#include "session/console_reader.h"
#include "present/value_status.h"

#include <QJsonDocument>
#include <QTextCodec>

#include <cmath>

#include <cstdio>
#include <memory>
#include <unistd.h>

Display::Display(const PollOptions &o, DriverSession &s, PollEvents &e, std::atomic<bool> &st)
    : options(o), session(s), events(e), stop(st)
{
    tty = isatty(STDOUT_FILENO) != 0 && !options.json && !options.once;
    const QTextCodec *codec = QTextCodec::codecForLocale();
    unicode = codec != nullptr && codec->mibEnum() == 106; // UTF-8
}

namespace {

// The number a value's text shows, for the trend; NaN for none.
double numberOf(const ValueFormat &f, const QString &text)
{
    bool ok = false;
    const double v = f.kind == Kind::Hex ? static_cast<double>(text.mid(2).toUInt(&ok, 16)) : text.toDouble(&ok);
    return ok ? v : NAN;
}

QString csvLabel(const ValueRow &r, bool severalStations)
{
    return severalStations ? QStringLiteral("%1@%2").arg(r.variable.name).arg(r.station) : r.variable.name;
}

} // namespace

QList<ValueRow> Display::valueRows(const QList<ValueRow> &variables, const Scan &scan) const
{
    QList<ValueRow> rows;
    for (const ValueRow &r : variables) {
        if (r.variable.count == 1) {
            rows << r;
            continue;
        }
        for (int k = 0; k < r.variable.count; ++k) {
            const Variable v = r.variable.value(k, options.zeroBased);
            rows.append({v, r.station, {r.values.value(k)}, valueStatus(v, r.station, scan.blocks, scan.lineDown), {}});
        }
    }
    return rows;
}

QStringList Display::csvHeader() const
{
    // The rows of a scan before any was read: their names only matter here.
    Scan none;
    QList<ValueRow> variables;
    for (const Variable &v : options.variables)
        variables.append({v, session.stationOf(v.station), {}, {}, {}});
    QStringList header{QStringLiteral("time")};
    for (const ValueRow &r : valueRows(variables, none)) {
        const QString label = csvLabel(r, options.multiStation);
        header << label << label + QStringLiteral(" status");
    }
    return header;
}

bool Display::openCsv(QString &error)
{
    if (options.csvPath.isEmpty())
        return true;
    csvOpen = csvLog.open(options.csvPath, csvHeader(), error);
    return csvOpen;
}

void Display::logScan(const Scan &scan, const QList<ValueRow> &rows)
{
    // A value that is not good is left empty: a plot shows a gap, never an
    // old value as if it were read.
    QStringList fields{csv::timestamp(scan.time)};
    for (const ValueRow &r : rows)
        fields << (r.status.good() ? r.values.value(0) : QString()) << outcomeKey(r.status.verdict.outcome);
    QString error;
    if (!csvLog.append(fields, error)) {
        std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(error));
        csvOpen = false;
    }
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

bool Display::queueWrite(const WriteOption &w, int id, QString &error)
{
    HostWrite write;
    if (!session.makeWrite(w, id, write, error))
        return false;
    if (session.writeFeeder() != nullptr && write.elements > 0)
        session.writeFeeder()->add(write);
    return true;
}

void Display::queueTyped(const QString &typed)
{
    if (typed.isEmpty())
        return;
    WriteOption w;
    QString message;
    if (!parseWriteOption(typed, options.zeroBased, w, message) || !queueWrite(w, options.writes.size() + ++typedWrites, message))
        std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(message.replace(QLatin1String("--write "), QString())));
}

void Display::showScan(const Scan &scan)
{
    // The image is read while the communication thread goes on polling, as
    // an HMI's display does.
    QList<ValueRow> rows;
    failedValues = 0;
    for (const Variable &v : options.variables) {
        const int station = session.stationOf(v.station);
        QByteArray exact;
        const QStringList values = exactValues(v, station, scan.blocks, exact) ? formatValues(v.format, exact, v.count)
                                                                               : session.readValues(v, station);
        rows.append({v, station, values, valueStatus(v, station, scan.blocks, scan.lineDown), {}});
        if (!rows.last().status.good())
            ++failedValues;
    }
    const bool readOnceDone = readOnceReported >= readOnce.size();
    if (options.json) {
        const QJsonObject object = scanObject(scan.number, scan.time, scan.ms, rows,
                                              readOnceDone ? readOnce : QList<ReadOnceResult>(), scan.stats,
                                              scan.exchanges, options.zeroBased);
        std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    }
    QList<ValueRow> table = valueRows(rows, scan);
    if (csvOpen)
        logScan(scan, table);
    if (!options.json) {
        if (tty) {
            // The live table's trend: the last values of each numeric row.
            if (trends.size() != static_cast<size_t>(table.size()))
                trends.assign(static_cast<size_t>(table.size()), Trend(16));
            for (int i = 0; i < table.size(); ++i) {
                ValueRow &r = table[i];
                trends[static_cast<size_t>(i)].add(r.status.good() ? numberOf(r.variable.format, r.values.value(0)) : NAN);
                r.trend = trends[static_cast<size_t>(i)].render(!unicode);
            }
        }
        std::printf("%s%s%s", tty ? "\033[H\033[2J" : "", qPrintable(renderTable(table, options.zeroBased)),
                    options.quiet ? "" : qPrintable(renderCounters(scan.stats, scan.exchanges, scan.ms)));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "qx768-poll: standard output is closed: stopping\n");
        stop = true;
    }
}

int Display::exitStatus(const StationStats &total, int lostWrites) const
{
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
        events.changed.wait_for(lock, std::chrono::milliseconds(100));
        while (!events.onceReads.empty()) {
            const OnceReadDone done = events.onceReads.front();
            events.onceReads.pop_front();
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
        if (scan.number > shownScans) {
            shownScans = scan.number;
            showScan(scan);
        }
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
    if (!options.quiet)
        std::fputs(qPrintable(renderStatistics(events.stations)), options.json ? stderr : stdout);
    std::fflush(stdout);
    return exitStatus(total, lostWrites);
}
