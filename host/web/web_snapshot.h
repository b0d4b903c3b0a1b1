// What the HTTP face shows of one scan: made on the main thread when the
// display takes a scan, and read, never changed, by the server's threads.
#ifndef QX768_HOST_WEB_SNAPSHOT_H
#define QX768_HOST_WEB_SNAPSHOT_H

#include "present/report.h"
#include "session/poller.h"

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

struct WebValue {
    QString name;      // the row's name: a variable of several values has one row each
    QString variable;  // the variable it belongs to (what a write names)
    int station = 0;   // as shown
    QString table;     // coil, di, ir, hr
    qint64 address = 0; // the Modbus reference, as the table shows it
    QString text;      // the value as the table shows it; empty when never read
    double number = 0; // the same as a number; NaN when it is not one
    QString status;    // good, timeout, exception, ... (as --json's status)
    QString statusText; // "exception 2 (illegal data address)", "timeout, stale since ..."
    int exceptionCode = 0;
    qint64 readMs = 0; // the last good read, milliseconds since the epoch; 0: never
    bool writable = false;
};

struct WebSnapshot {
    qint64 version = 0; // counts up with each snapshot
    qint64 timeMs = 0;  // when the scan ended
    qint64 scans = 0, scanMs = 0, exchanges = 0;
    bool lineDown = false;
    QMap<int, StationStats> stations; // by station as shown
    std::vector<WebValue> values;
};

// The scan the rows were read in.
struct WebScan {
    qint64 timeMs = 0, scans = 0, scanMs = 0, exchanges = 0;
    bool lineDown = false;
    const QMap<int, StationStats> *stations = nullptr; // by station byte
};

// The rows of one scan (one per value, as the table shows them), for the
// HTTP face; a row's variable may be written when `writable` names it.
std::shared_ptr<WebSnapshot> makeWebSnapshot(const QList<ValueRow> &rows, const WebScan &scan, bool zeroBased,
                                             const QStringList &writable);

#endif
