#include "present/csv_log.h"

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
    file.setFileName(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        error = QStringLiteral("%1: cannot open for appending: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray expected = line(header).toUtf8();
    if (file.size() > 0) {
        file.seek(0);
        const QByteArray first = file.readLine(expected.size() + 2);
        if (first != expected) {
            error = QStringLiteral("%1 holds other columns than these variables; choose another file").arg(path);
            file.close();
            return false;
        }
        return true;
    }
    if (file.write(expected) != expected.size() || !file.flush()) {
        error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool Log::append(const QStringList &fields, QString &error)
{
    const QByteArray row = line(fields).toUtf8();
    if (file.write(row) != row.size() || !file.flush()) {
        error = QStringLiteral("%1: cannot write: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

} // namespace csv
