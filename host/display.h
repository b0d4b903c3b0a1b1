// The main thread's side while polling: it takes the communication thread's
// events, queues the writes typed with --interactive, reads the register
// image after each full scan and shows it as a table or as JSON, and prints
// the statistics at the end.
#ifndef QX768_HOST_DISPLAY_H
#define QX768_HOST_DISPLAY_H

#include "driver_session.h"
#include "poller.h"
#include "report.h"

#include <atomic>

class Display {
public:
    Display(const PollOptions &options, DriverSession &session, PollEvents &events, std::atomic<bool> &stop);
    // Queues the --read-once variables; their results are shown as they come.
    void queueReadOnce();
    // Shows scans until the communication thread has finished; returns the
    // exit status.
    int run();

private:
    void showReadOnce(const OnceReadDone &done);
    void queueTyped(const QString &line);
    void showScan(qint64 scans, qint64 scanMs, qint64 exchanges, const QMap<int, StationStats> &stats);

    const PollOptions &options;
    DriverSession &session;
    PollEvents &events;
    std::atomic<bool> &stop;
    QList<ReadOnceResult> readOnce;
    int readOnceReported = 0;
    int typedWrites = 0;
    bool tty = false;
};

#endif
