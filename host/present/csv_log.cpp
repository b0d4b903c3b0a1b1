/*
 * Turns lists of fields into CSV rows and appends them to a file, pipe or device through a queue.
 * open checks or writes the header and starts the queue; append then formats each row on the
 * caller's thread and posts a job that writes it, and finish collects the result. Until open has
 * succeeded, append does nothing and finish reports zeros.
 */
#include "present/csv_log.h"

#include "cli/options.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace csv {

QString field(const QString &text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString line(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out << field(f);
    return out.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString timestamp(const QDateTime &time)
{
    QDateTime t = time;
    // Qt writes no offset for a plain local time. Fixing the offset keeps the clock reading and
    // changes only how the time is labelled.
    if (t.timeSpec() == Qt::LocalTime)
        t.setOffsetFromUtc(t.offsetFromUtc()); // so that the text names the offset
    return t.toString(Qt::ISODateWithMs);
}

bool Log::open(const QString &path, const QStringList &header, QString &error)
{
    filePath = path;
    const QByteArray expected = line(header).toUtf8();
    // Only a regular file is read back: reading from a pipe could block or take bytes meant for
    // its reader.
    const QFileInfo info(path);
    // A file that holds rows already must hold these columns.
    if (info.isFile() && info.size() > 0) {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: cannot open for appending: %2").arg(path, existing.errorString());
            return false;
        }
        // The limit keeps a file without line breaks from being read whole, yet leaves room to see
        // that a line is longer than the header. The comparison includes the line feed, so a
        // header cut short or ending in CR LF is refused.
        if (existing.readLine(expected.size() + 2) != expected) {
            error = QStringLiteral("%1 holds other columns than these variables; choose another file").arg(path);
            return false;
        }
    }
    errno = 0;
    std::FILE *stream = std::fopen(QFile::encodeName(path).constData(), "ab");
    if (stream == nullptr) {
        error = QStringLiteral("%1: cannot open for appending: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO)));
        return false;
    }
    // Asked again after fopen, which creates a file that was missing.
    regular = QFileInfo(path).isFile();
    if (regular && QFileInfo(path).size() == 0) {
        // The header is there before the first scan, or the file is refused.
        errno = 0;
        if (std::fwrite(expected.constData(), 1, static_cast<std::size_t>(expected.size()), stream) !=
                static_cast<std::size_t>(expected.size()) ||
            std::fflush(stream) != 0) {
            error = QStringLiteral("%1: cannot write: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO)));
            // Closed before the cut, since closing may still write buffered bytes. The emptied
            // file gets a fresh header next time, where half a header would be refused.
            std::fclose(stream);
            QFile::resize(path, 0);
            return false;
        }
    }
    // Written by its descriptor alone: a row that fails leaves nothing
    // buffered behind it.
    file.reset(stream, [](std::FILE *f) { std::fclose(f); });
    rows = std::make_unique<output::Queue>(path, QStringLiteral("rows of the CSV log"),
                                           QStringLiteral("rows that cannot be written are dropped and counted"),
                                           ExitCsvRowsLost);
    rows->start();
    // A pipe or a device: the header goes first, as a row.
    if (!regular)
        append(header);
    return true;
}

void Log::append(const QStringList &fields)
{
    if (!rows)
        return;
    const QByteArray row = line(fields).toUtf8();
    // The job keeps its own hold on the stream, because a blocked write may outlive the log. An
    // empty cutBack means there is no file to shorten.
    const std::shared_ptr<std::FILE> f = file;
    const QString cutBack = regular ? filePath : QString();
    rows->post(static_cast<std::size_t>(row.size()), 1,
               [f, row, cutBack] { return output::writeWhole(fileno(f.get()), row, cutBack); });
}

output::Report Log::finish(int ms)
{
    return rows ? rows->finish(ms) : output::Report{};
}

} // namespace csv

} // namespace host
