// The main thread's side while polling: it takes the communication thread's
// events, queues the writes typed with --interactive, reads the register
// image after each full scan and shows it as a table or as JSON, and prints
// the statistics at the end.
#ifndef QX768_HOST_DISPLAY_H
#define QX768_HOST_DISPLAY_H

#include "session/driver_session.h"
#include "session/poller.h"
#include "present/csv_log.h"
#include "present/report.h"
#include "present/trend.h"
#include "present/value_status.h"
#include "present/scan_view.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace host {

class ConsoleOutput;

// Writes asked for from beyond the console (the HTTP face): on the main
// thread, each waiting one is handed to `queue`, which says why it was
// refused (empty: queued, with the write's id in `id`).
class WriteSource {
public:
    virtual ~WriteSource() = default;
    virtual void serveWrites(const std::function<QString(const WriteOption &, int &id)> &queue) = 0;
};

class Display {
public:
    Display(const PollOptions &options, DriverSession &session, PollEvents &events, std::atomic<bool> &stop);
    ~Display();
    // Queues the --read-once variables; their results are shown as they come.
    void queueReadOnce();
    // Writes of the command line and typed ones go out through the session.
    bool queueWrite(const WriteOption &write, int id, QString &error);
    // The writes asked for through the HTTP face go out from here.
    void setWriteSource(WriteSource *source) { writeSource = source; }
    // Opens the --csv file (when given); false with a message.
    bool openCsv(QString &error);
    // Every full scan is handed to the feed too, as a snapshot of records
    // (when it has sinks); set before run().
    void setFeed(ScanObserver *feed) { valueFeed = feed; }
    // Shows scans until the communication thread has finished; returns the
    // exit status, before what the outputs lost.
    int run();

private:
    void showReadOnce(const OnceReadDone &done);
    void queueTyped(const QString &line);
    // What the communication thread published, copied under its lock (the
    // lists are shared, so the copy costs no more than the lock).
    struct Scan {
        qint64 number = 0, ms = 0, exchanges = 0;
        qint64 timeMs = 0; // milliseconds since the epoch
        QList<BlockState> blocks;
        bool lineDown = false;
        QMap<int, StationStats> stats;
        QMap<int, StationHealthState> health;
    };
    // JSON and CSV get every scan shown; the table is drawn only when
    // `render` is set. `partial`: the first scan is under way; the blocks
    // done so far are shown, the others as waiting (the live table only).
    // `pageTurn`: the table of a scan shown already, redrawn on another page.
    void showScan(const Scan &scan, bool render, bool partial = false, bool pageTurn = false);
    // Hands what is pending to standard output (stopping when it cannot be
    // written); with `now` false only when the last is a render interval ago.
    void flushOutput(bool now);
    void drawLive(const QByteArray &text);
    // The live table's page: its lines (one per value) and the variables
    // they come from. `counterLines` is the height of what goes under it.
    struct Page {
        int firstVariable = 0, endVariable = 0; // [first, end) of options.variables
        int skipLines = 0;                      // lines of the first variable above the page
        int lines = 0;                          // on the page
        int firstLine = 0, totalLines = 0;
    };
    Page pageOf(int counterLines);
    // The table of every value, written out in parts as it is made.
    void writeWholeTable(const BlockIndex &blocks, const Scan &scan, bool anyExact, const QByteArray &counters);
    void appendPageLine(const Page &page);
    // One row per value: a variable of several values becomes one row each.
    QList<ValueRow> valueRows(const QList<ValueRow> &variables, const BlockIndex &blocks, bool lineDown) const;
    QStringList csvHeader() const;
    void logScan(const Scan &scan, const QList<ValueRow> &rows);
    int exitStatus(const StationStats &total, int lostWrites) const;

    const PollOptions &options;
    DriverSession &session;
    PollEvents &events;
    std::atomic<bool> &stop;
    QList<ReadOnceResult> readOnce;
    int readOnceReported = 0;
    int failedValues = 0; // in the scan shown last
    int typedWrites = 0;
#ifdef _WIN32
    std::unique_ptr<ConsoleOutput> winConsole; // the console's modes, put back at the end
#endif
    bool tty = false;
    bool unicode = true;       // the locale's codec can show the trend's bars
    std::vector<Trend> trends; // one per row of the live table's page
    int trendsFirst = 0;       // the page's first line they were kept for
    std::vector<int> lineStart; // the live table's first line of each variable, and the end
    int pageFirst = 0;          // the page's first line, as asked
    int pageRows = 1;           // the lines a page holds
    bool redrawWanted = false;  // a page was turned
    csv::Log csvLog;
    bool csvOpen = false;
    QByteArray jsonLine;  // kept from scan to scan
    QByteArray tableText; // kept from render to render
    QByteArray liveFrame; // the same, redrawn in place on a terminal
    QElapsedTimer sinceFlush;
    bool outputPending = false;
    QByteArray pendingOut; // JSON lines not yet handed to standard output
    int pendingLines = 0;
    ScanObserver *valueFeed = nullptr;
    qint64 fedScans = 0;
    QElapsedTimer sinceFed; // since the last snapshot built
    WriteSource *writeSource = nullptr;
};

} // namespace host

#endif
