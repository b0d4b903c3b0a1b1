#include "present/csv_log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace csv {

QString field(const QString &text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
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
    if (t.timeSpec() == Qt::LocalTime)
        t.setOffsetFromUtc(t.offsetFromUtc()); // so that the text names the offset
    return t.toString(Qt::ISODateWithMs);
}

bool Log::open(const QString &path, const QStringList &header, QString &error)
{
    filePath = path;
    const QByteArray expected = line(header).toUtf8();
    const QFileInfo info(path);
    // A file that holds rows already must hold these columns.
    if (info.isFile() && info.size() > 0) {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: cannot open for appending: %2").arg(path, existing.errorString());
            return false;
        }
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
    const bool regular = QFileInfo(path).isFile();
    if (regular && QFileInfo(path).size() == 0) {
        // The header is there before the first scan, or the file is refused.
        errno = 0;
        if (std::fwrite(expected.constData(), 1, static_cast<std::size_t>(expected.size()), stream) !=
                static_cast<std::size_t>(expected.size()) ||
            std::fflush(stream) != 0) {
            error = QStringLiteral("%1: cannot write: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO)));
            std::fclose(stream);
            QFile::resize(path, 0);
            return false;
        }
    }
    writer.start(stream, path, regular);
    // A pipe or a device: the header goes first, as a row.
    if (!regular)
        writer.append(expected);
    return true;
}

bool Log::append(const QStringList &fields, QString &error)
{
    writer.append(line(fields).toUtf8());
    const QString failed = writer.takeNewError();
    if (failed.isEmpty())
        return true;
    error = QStringLiteral("%1: a row could not be written: %2").arg(filePath, failed);
    return false;
}

WriterReport Log::finish(int ms)
{
    return writer.finish(ms);
}

} // namespace csv
