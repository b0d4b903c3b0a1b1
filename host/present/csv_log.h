// The scan log of --csv: one row per full scan, appended to a file that
// others may read while it grows (`tail -f`, a plotting tool).
//
//   time,NAME,NAME status,...                      header, once per file
//   2026-12-30T08:15:02.125+01:00,1234,good,...    one row per scan
//
// The first column is the local time of the scan in ISO 8601 with
// milliseconds and the offset from UTC. Then, for every value, its text in
// its format and its status, in the columns the caller names. Fields are
// quoted as RFC 4180 says when they hold a comma, a quote, a line break or
// leading or trailing blanks. Each row is written whole (output_queue.h: by
// a thread of its own, never blocking the caller) and flushed at once, so a
// reader never sees half a row; a row that cannot be written is counted
// and cut off again.
#ifndef QX768_HOST_CSV_LOG_H
#define QX768_HOST_CSV_LOG_H

#include "output/output_queue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace host {

namespace csv {

QString field(const QString &text);
// The fields joined by commas, ending in a line feed.
QString line(const QStringList &fields);
// "2026-12-30T08:15:02.125+01:00"; "...Z" for a time in UTC.
QString timestamp(const QDateTime &time);

class Log {
public:
    // Opens the file for appending. A new or empty file gets the header; a
    // file that already begins with this header gets more rows; a file that
    // begins with another header is refused (its columns would not match).
    bool open(const QString &path, const QStringList &header, QString &error);
    // Queues one row to be written and flushed. The first row that cannot
    // be written is said at once; the log goes on (a disk may free up), and
    // the end counts the rows lost.
    void append(const QStringList &fields);
    // Waits at most `ms` for the rows queued; what became of them all.
    output::Report finish(int ms);
    QString path() const { return filePath; }

private:
    QString filePath;
    std::shared_ptr<std::FILE> file;
    bool regular = false;
    std::unique_ptr<output::Queue> rows;
};

} // namespace csv

} // namespace host

#endif
