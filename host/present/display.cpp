#include "present/display.h"

#include "line/unit_zero.h"
#include "line/wire_clock.h"
#include "session/console_reader.h"
#include "present/json_scan.h"
#include "present/local_time.h"
#include "output/output_queue.h"
#include "present/value_status.h"

#include <QElapsedTimer>
#include <QTextCodec>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <memory>
#include <unistd.h>
#ifdef _WIN32
#include "present/console_win32.h"
#else
#include <sys/ioctl.h>
#endif

namespace host {

Display::Display(const PollOptions &o, DriverSession &s, PollEvents &e, std::atomic<bool> &st)
    : options(o), session(s), events(e), stop(st)
{
    tty = isatty(STDOUT_FILENO) != 0 && !options.json && !options.once && !options.north.influx.toStdout;
    const QTextCodec *codec = QTextCodec::codecForLocale();
    unicode = codec != nullptr && codec->mibEnum() == 106; // UTF-8
#ifdef _WIN32
    // Only a console that draws the redraw codes gets the live table.
    winConsole = std::make_unique<ConsoleOutput>();
    tty = tty && winConsole->isConsole() && winConsole->redraws();
    if (winConsole->isConsole())
        unicode = winConsole->utf8();
#endif
    if (tty) {
        lineStart.reserve(static_cast<size_t>(options.variables.size()) + 1);
        int line = 0;
        for (const Variable &v : options.variables) {
            lineStart.push_back(line);
            line += qMax(1, v.count);
        }
        lineStart.push_back(line);
    }
}

Display::~Display() = default;

namespace {

// The live table is drawn at most this often.
constexpr qint64 kRenderIntervalMs = 100;

// The width of the terminal on standard output; 80 when it cannot be told.
int terminalColumns()
{
    constexpr int kDefaultColumns = 80;
#ifdef _WIN32
    const int columns = ConsoleOutput::columns();
    if (columns > 0)
        return columns;
#else
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return kDefaultColumns;
}

// The height of the terminal on standard output; 24 when it cannot be told.
int terminalRows()
{
    constexpr int kDefaultRows = 24;
#ifdef _WIN32
    const int rows = ConsoleOutput::rows();
    if (rows > 0)
        return rows;
#else
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        return size.ws_row;
#endif
    return kDefaultRows;
}

// Standard input is a terminal this process may read: in its foreground
// (a read from the background would stop the process).
bool typingTerminal()
{
    if (isatty(STDIN_FILENO) == 0)
        return false;
#ifndef _WIN32
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
#else
    return true;
#endif
}

int lineCount(const QByteArray &text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

QString csvLabel(const ValueRow &r, bool severalStations)
{
    return severalStations ? QStringLiteral("%1@%2").arg(r.variable.name).arg(unit_zero::shown(r.station)) : r.variable.name;
}

} // namespace

QList<ValueRow> Display::valueRows(const QList<ValueRow> &variables, const BlockIndex &blocks, bool lineDown) const
{
    if (std::all_of(variables.begin(), variables.end(), [](const ValueRow &r) { return r.variable.count == 1; }))
        return variables;
    QList<ValueRow> rows;
    for (const ValueRow &r : variables) {
        if (r.variable.count == 1) {
            rows << r;
            continue;
        }
        for (int k = 0; k < r.variable.count; ++k) {
            const Variable v = r.variable.value(k, options.zeroBased);
            rows.append({v, r.station, {r.values.value(k)}, valueStatus(v, r.station, blocks, lineDown), {}, {}});
        }
    }
    return rows;
}

QStringList Display::csvHeader() const
{
    // The rows of a scan before any was read: their names only matter here.
    const QList<BlockState> none;
    QList<ValueRow> variables;
    for (const Variable &v : options.variables)
        variables.append({v, session.stationOf(v.station), {}, {}, {}, {}});
    QStringList header{QStringLiteral("time")};
    for (const ValueRow &r : valueRows(variables, BlockIndex(none), false)) {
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
    QStringList fields{csv::timestamp(localTime(scan.timeMs))};
    for (const ValueRow &r : rows)
        fields << (r.status.good() ? r.values.value(0) : QString()) << outcomeKey(r.status.verdict.outcome);
    csvLog.append(fields);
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
    if (!options.json && !options.north.influx.toStdout)
        output::out(QStringLiteral("read-once %1:%2: %3\n")
                        .arg(r.variable.area)
                        .arg(r.variable.address)
                        .arg(r.ok ? r.values.join(QLatin1Char(' ')) : QStringLiteral("failed"))
                        .toLocal8Bit());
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
    if (typed == QLatin1String("+") || typed == QLatin1String("-")) {
        pageFirst += typed == QLatin1String("+") ? pageRows : -pageRows;
        redrawWanted = true;
        return;
    }
    if (!options.interactive) {
        output::errorf("qx768-poll: typed writes need --interactive (+ and - turn the table's pages)\n");
        return;
    }
    WriteOption w;
    QString message;
    if (!parseWriteOption(typed, options.zeroBased, w, message) || !queueWrite(w, options.writes.size() + ++typedWrites, message))
        output::errorf("qx768-poll: %s\n", qPrintable(message.replace(QLatin1String("--write "), QString())));
}

void Display::showScan(const Scan &scan, bool render, bool partial, bool pageTurn)
{
    // The image is read while the communication thread goes on polling, as
    // an HMI's display does. JSON alone takes the values as bytes, with no
    // text per value.
    // --influx-stdout: standard output carries the line protocol alone.
    const bool table = !options.json && !options.north.influx.toStdout && (render || partial);
    // A turned page redraws a scan shown already: the CSV has its row.
    const bool logged = csvOpen && !partial && !pageTurn;
    const bool texts = table || logged;
    const BlockIndex blocks(scan.blocks);
    // Values read past the driver are looked for only when there are any.
    const bool anyExact = std::any_of(scan.blocks.begin(), scan.blocks.end(), [](const BlockState &b) { return b.exact; });
    // On a terminal the table is one page: the rows of the variables on it
    // are all that is read, unless JSON or CSV take every value anyway.
    const QByteArray counters = table && !partial && !options.quiet
                                    ? renderCounters(scan.stats, scan.exchanges, scan.ms).toUtf8()
                                    : QByteArray();
    const int counterLines = options.quiet ? 0 : qMax(1, lineCount(counters));
    const Page page = table && tty ? pageOf(counterLines) : Page{0, options.variables.size(), 0, 0};
    const bool everyValue = options.json || logged || !tty;
    const int from = everyValue ? 0 : page.firstVariable;
    const int to = everyValue ? options.variables.size() : page.endVariable;
    // The whole table (elsewhere than on a terminal) is written from the
    // image line by line; rows are held for the rest.
    const bool holdRows = options.json || logged || (table && tty);
    QList<ValueRow> rows;
    if (holdRows)
        rows.reserve(to - from);
    // A failed value matters to the exit status of --once, which has no
    // live table; a page counts only its own.
    if (!partial)
        failedValues = 0;
    for (int i = from; i < to; ++i) {
        const Variable &v = options.variables.at(i);
        const int station = session.stationOf(v.station);
        ValueRow row{v, station, {}, valueStatus(v, station, blocks, scan.lineDown), {}, {}};
        if (!holdRows) {
            failedValues += !partial && !row.status.good() ? 1 : 0;
            continue;
        }
        QByteArray exact;
        const bool isExact = anyExact && exactValues(v, station, scan.blocks, exact);
        if (texts)
            row.values = isExact ? formatValues(v.format, exact, v.count) : session.readValues(v, station);
        else
            row.bytes = isExact ? exact : session.readBytes(v, station);
        if (!partial && !row.status.good())
            ++failedValues;
        rows.append(std::move(row));
    }
    // The lines of the page, of the rows read.
    const auto pageLines = [&] {
        const QList<ValueRow> shown =
            everyValue && tty ? rows.mid(page.firstVariable, page.endVariable - page.firstVariable) : rows;
        QList<ValueRow> lines = valueRows(shown, blocks, scan.lineDown);
        if (tty)
            lines = lines.mid(page.skipLines, page.lines);
        return lines;
    };
    if (partial) {
        QList<ValueRow> lines = pageLines();
        for (ValueRow &r : lines)
            r.status.waiting = true;
        tableText.resize(0);
        writeTable(lines, options.zeroBased, tableText, terminalColumns());
        appendPageLine(page);
        drawLive(tableText);
        flushOutput(true);
        return;
    }
    const bool readOnceDone = readOnceReported >= readOnce.size();
    if (options.json) {
        JsonScan json;
        json.scan = scan.number;
        json.scanMs = scan.ms;
        json.exchanges = scan.exchanges;
        json.timeMs = scan.timeMs;
        json.rows = &rows;
        json.readOnce = readOnceDone ? &readOnce : nullptr;
        json.stations = &scan.stats;
        writeJsonScan(json, options.zeroBased, jsonLine);
        pendingOut += jsonLine;
        ++pendingLines;
    }
    if (texts) {
        if (logged)
            logScan(scan, valueRows(rows, blocks, scan.lineDown));
        if (table && !tty) {
            writeWholeTable(blocks, scan, anyExact, counters);
        } else if (table) {
            QList<ValueRow> lines = pageLines();
            // The live table's trend: the last values of each numeric row
            // on the page, since it came on the page.
            if (trends.size() != static_cast<size_t>(lines.size()) || trendsFirst != page.firstLine) {
                trends.assign(static_cast<size_t>(lines.size()), Trend(16));
                trendsFirst = page.firstLine;
            }
            for (int i = 0; i < lines.size(); ++i) {
                ValueRow &r = lines[i];
                trends[static_cast<size_t>(i)].add(r.status.good() ? valueNumber(r.variable.format, r.values.value(0)) : NAN);
                r.trend = trends[static_cast<size_t>(i)].render(!unicode);
            }
            // On a terminal the frame is made whole, to be redrawn in place.
            tableText.resize(0);
            writeTable(lines, options.zeroBased, tableText, terminalColumns());
            appendPageLine(page);
            tableText += counters;
            drawLive(tableText);
        }
    }
    // JSON lines of a fast poll go out in runs, at most a render interval
    // late; everything else at once.
    flushOutput(!options.json);
}

void Display::writeWholeTable(const BlockIndex &blocks, const Scan &scan, bool anyExact, const QByteArray &counters)
{
    // The values' texts, one run of bytes with each line's end, and each
    // line's variable and value: some 20 bytes a line where rows would hold
    // a copy of each variable, its status and a list of texts.
    QByteArray texts;
    std::vector<int> ends;
    std::vector<std::pair<int, int>> lineOf;
    const int count = options.variables.size();
    ends.reserve(static_cast<size_t>(count));
    lineOf.reserve(static_cast<size_t>(count));
    QByteArray exact;
    for (int i = 0; i < count; ++i) {
        const Variable &v = options.variables.at(i);
        const int station = session.stationOf(v.station);
        const bool isExact = anyExact && exactValues(v, station, scan.blocks, exact);
        const QStringList values = isExact ? formatValues(v.format, exact, v.count) : session.readValues(v, station);
        for (int k = 0; k < qMax(1, v.count); ++k) {
            if (k < values.size())
                texts += values.at(k).toUtf8();
            ends.push_back(texts.size());
            lineOf.emplace_back(i, k);
        }
    }
    Variable one;
    const TableLines lineAt = [&](int n, TableLine &line) {
        const Variable &v = options.variables.at(lineOf[static_cast<size_t>(n)].first);
        if (v.count == 1) {
            line.variable = &v;
        } else {
            one = v.value(lineOf[static_cast<size_t>(n)].second, options.zeroBased);
            line.variable = &one;
        }
        line.station = session.stationOf(v.station);
        line.status = valueStatus(*line.variable, line.station, blocks, scan.lineDown);
        const int from = n == 0 ? 0 : ends[static_cast<size_t>(n) - 1];
        line.values = texts.constData() + from;
        line.valuesLength = ends[static_cast<size_t>(n)] - from;
    };
    if (tableText.capacity() < 65536)
        tableText.reserve(65536); // kept from render to render
    tableText.resize(0);
    // A long table goes out in parts.
    const auto part = [](const QByteArray &text) { output::out(text, 0, true); };
    writeTable(static_cast<int>(ends.size()), lineAt, options.zeroBased, tableText, 0, part);
    tableText += counters;
    output::out(tableText);
}

Display::Page Display::pageOf(int counterLines)
{
    Page page;
    const int total = lineStart.empty() ? 0 : lineStart.back();
    // The heading, the counters and the page's own line stay on the screen.
    pageRows = qMax(1, terminalRows() - 2 - counterLines);
    page.lines = total <= pageRows + 1 ? total : pageRows;
    const int last = qMax(0, total - page.lines);
    pageFirst = qBound(0, pageFirst, last);
    page.firstLine = pageFirst;
    page.totalLines = total;
    const auto startOf = [&](int line) {
        return static_cast<int>(std::upper_bound(lineStart.begin(), lineStart.end() - 1, line) - lineStart.begin()) - 1;
    };
    page.firstVariable = total == 0 ? 0 : startOf(page.firstLine);
    page.endVariable = total == 0 ? 0 : startOf(page.firstLine + page.lines - 1) + 1;
    page.skipLines = page.firstLine - (total == 0 ? 0 : lineStart[static_cast<size_t>(page.firstVariable)]);
    return page;
}

void Display::appendPageLine(const Page &page)
{
    if (page.lines >= page.totalLines)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "rows %d-%d of %d (type + or - and Enter for the next or previous page)\n",
                  page.firstLine + 1, page.firstLine + page.lines, page.totalLines);
    tableText += text;
}

void Display::flushOutput(bool now)
{
    if (!now && sinceFlush.isValid() && sinceFlush.elapsed() < kRenderIntervalMs) {
        outputPending = true;
        return;
    }
    outputPending = false;
    sinceFlush.start();
    if (!pendingOut.isEmpty()) {
        output::out(pendingOut, pendingLines);
        pendingOut = QByteArray();
        pendingLines = 0;
    }
    // Said by the output itself; a pipe whose reader left ends the program
    // by SIGPIPE before.
    if (output::outFailed())
        stop = true;
}

// Redrawn in place: from the top left, each line erased to its end and
// what is below erased, so no frame goes into the terminal's scrollback.
void Display::drawLive(const QByteArray &text)
{
    liveFrame.resize(0);
    liveFrame += "\033[H";
    int from = 0;
    for (int at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', from)) {
        liveFrame.append(text.constData() + from, at - from);
        liveFrame += "\033[K\n";
        from = at + 1;
    }
    liveFrame.append(text.constData() + from, text.size() - from);
    liveFrame += "\033[J";
    output::out(liveFrame);
}

int Display::exitStatus(const StationStats &total, int lostWrites) const
{
    if (total.sent > 0 && total.good == 0) {
        // Said as it was: no reply at all, only exceptions, or replies that
        // were never right.
        if (total.received == 0)
            output::errorf("qx768-poll: the PLC never answered\n");
        else if (total.exceptions == total.received)
            output::errorf("qx768-poll: the PLC answered, but every reply was an exception (the status of "
                           "each value names it)\n");
        else
            output::errorf("qx768-poll: the PLC answered, but no reply was good (%lld of %lld came; the status "
                           "of each value says what was wrong)\n",
                           static_cast<long long>(total.received), static_cast<long long>(total.sent));
        return ExitNoAnswer;
    }
    int failedReadOnce = 0;
    for (const ReadOnceResult &r : readOnce)
        if (!r.ok)
            ++failedReadOnce;
    if (lostWrites > 0) {
        output::errorf("qx768-poll: %d write request(s) did not reach the PLC\n", lostWrites);
        return ExitFailures;
    }
    if (options.once && (failedValues > 0 || failedReadOnce > 0)) {
        output::errorf("qx768-poll: %d value(s) and %d read-once(s) were not good\n", failedValues,
                       failedReadOnce);
        return ExitFailures;
    }
    return ExitOk;
}

int Display::run()
{
    wire_clock::stayBehindTheLine();
    // Typed lines: writes with --interactive, and the pages of a live table
    // that does not fit the terminal.
    std::unique_ptr<ConsoleReader> console;
    if (options.interactive || (tty && typingTerminal() && !lineStart.empty()))
        console = std::make_unique<ConsoleReader>([this] { events.changed.notify_all(); });
    // JSON and CSV take every scan they can; the table is drawn at most
    // kRenderIntervalMs apart (a human's rate), and at each scan when scans
    // are slower. The communication thread wakes this one at a scan only
    // when asked (wantScan), so a fast poll does not wake it for nothing.
    const bool feeding = valueFeed != nullptr && valueFeed->active();
    const bool showEvery = options.json || csvOpen;
    const bool everyScan = showEvery || feeding;
    QElapsedTimer sinceRender;
    qint64 shownScans = 0;
    qint64 shownUpdates = -1; // the live table is drawn at once, all waiting
    // A live table alone (nothing takes every scan) is drawn at its own rate
    // from what the scan under way has read so far, when a scan takes longer
    // than the render interval.
    const bool ownRate = tty && !everyScan && !options.json && !options.north.influx.toStdout;
    qint64 shownStates = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(events.mutex);
        const qint64 due = sinceRender.isValid() ? kRenderIntervalMs - sinceRender.elapsed() : 0;
        // During the first scan a block that completed is drawn as soon as
        // the render interval allows.
        const bool blockDue = tty && shownScans == 0 && events.scans == 0 && events.blockUpdates != shownUpdates;
        // On a terminal the first full scan is shown with its table, when the
        // interval after the last block drawn allows.
        const bool firstDue = tty && shownScans == 0 && events.scans > 0;
        if (blockDue || firstDue) {
            if (due > 0)
                events.changed.wait_for(lock, std::chrono::milliseconds(due));
        } else if (everyScan || due <= 0) {
            if (events.scans == (feeding ? fedScans : shownScans) && !events.finished &&
                !(ownRate && shownScans > 0 && events.stateUpdates != shownStates)) {
                events.wantScan = true;
                if (ownRate && shownScans > 0)
                    events.wantState.store(true, std::memory_order_relaxed);
                events.changed.wait_for(lock, std::chrono::milliseconds(kRenderIntervalMs));
            }
        } else {
            events.changed.wait_for(lock, std::chrono::milliseconds(due));
        }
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
        scan.timeMs = events.scanTimeMs;
        scan.blocks = events.blocks;
        scan.lineDown = events.lineDown;
        scan.stats = events.stations;
        scan.health = events.health;
        const qint64 updates = events.blockUpdates;
        const qint64 states = events.stateUpdates;
        const bool finished = events.finished;
        lock.unlock();
        QString typed;
        while (console && console->take(typed))
            queueTyped(typed);
        if (writeSource != nullptr)
            writeSource->serveWrites([this](const WriteOption &w, int &id) {
                QString message;
                id = options.writes.size() + ++typedWrites;
                return queueWrite(w, id, message) ? QString() : message;
            });
        // A scan closer to the last snapshot than every sink needs is
        // passed over (the sinks get the next one).
        if (feeding && scan.number > fedScans && sinceFed.isValid() && !finished &&
            sinceFed.elapsed() < valueFeed->minIntervalMs())
            fedScans = scan.number;
        if (feeding && scan.number > fedScans) {
            fedScans = scan.number;
            sinceFed.start();
            northbound::ScanView view;
            view.number = scan.number;
            view.timeMs = scan.timeMs;
            view.scanMs = scan.ms;
            view.lineDown = scan.lineDown;
            view.blocks = &scan.blocks;
            view.stats = &scan.stats;
            view.health = &scan.health;
            valueFeed->scan(view);
        }
        const bool render = finished || !sinceRender.isValid() || sinceRender.elapsed() >= kRenderIntervalMs;
        if (redrawWanted && shownScans > 0 && scan.number == shownScans && !finished) {
            // A page turned between scans is drawn at once, from the scan shown.
            redrawWanted = false;
            showScan(scan, true, false, true);
            sinceRender.start();
        } else if (scan.number > shownScans && (render || (showEvery && !(tty && shownScans == 0)))) {
            redrawWanted = false;
            shownScans = scan.number;
            shownStates = states;
            showScan(scan, render);
            if (render)
                sinceRender.start();
        } else if (ownRate && shownScans > 0 && states != shownStates && render && !finished) {
            redrawWanted = false;
            shownStates = states;
            showScan(scan, true, false, true);
            sinceRender.start();
        } else if (tty && shownScans == 0 && updates != shownUpdates && !finished && render) {
            shownUpdates = updates;
            showScan(scan, true, true);
            sinceRender.start();
        } else if (outputPending) {
            flushOutput(true);
        }
        if (finished)
            break;
    }
    console.reset();
    if (outputPending)
        flushOutput(true);

    int lostWrites = 0;
    if (session.writeFeeder() != nullptr) {
        session.writeFeeder()->abandon();
        lostWrites = session.writeFeeder()->lost();
    }
    std::lock_guard<std::mutex> lock(events.mutex);
    StationStats total;
    for (const StationStats &s : events.stations)
        total.add(s);
    if (!options.quiet) {
        const QByteArray statistics = renderStatistics(events.stations).toLocal8Bit();
        if (options.json || options.north.influx.toStdout)
            output::err(statistics);
        else
            output::out(statistics);
    }
    // What the outputs lost is said and counted by the caller, once the
    // line is closed (output::finishAll).
    return exitStatus(total, lostWrites);
}

} // namespace host
