#include "present/report.h"

#include "line/unit_zero.h"
#include "address/areas.h"
#include "present/csv_log.h"
#include "address/modbus_address.h"

#include <vector>

namespace host {

namespace {

StationStats total(const QMap<int, StationStats> &stations)
{
    StationStats t;
    for (const StationStats &s : stations)
        t.add(s);
    return t;
}

} // namespace

namespace {

// Appends `text` in UTF-8, ASCII without a converted copy.
void appendText(QByteArray &out, const QString &text)
{
    const QChar *c = text.constData();
    const int n = text.size();
    int i = 0;
    while (i < n && c[i].unicode() < 0x80)
        ++i;
    if (i < n) {
        out += text.toUtf8();
        return;
    }
    const int at = out.size();
    out.resize(at + n);
    char *p = out.data() + at;
    for (int k = 0; k < n; ++k)
        p[k] = static_cast<char>(c[k].unicode());
}

// Appends `text` and spaces up to `width` characters.
void appendPadded(QByteArray &out, const QString &text, int width)
{
    appendText(out, text);
    if (text.size() < width)
        out.append(width - text.size(), ' ');
}

void appendPadded(QByteArray &out, qint64 number, int width)
{
    const int at = out.size();
    appendJsonInteger(number, out);
    const int n = out.size() - at;
    if (n < width)
        out.append(width - n, ' ');
}

int valuesWidth(const QStringList &values)
{
    int n = values.isEmpty() ? 0 : static_cast<int>(values.size()) - 1;
    for (const QString &v : values)
        n += v.size();
    return n;
}

void appendValues(QByteArray &out, const QStringList &values)
{
    for (int k = 0; k < values.size(); ++k) {
        if (k > 0)
            out += ' ';
        appendText(out, values.at(k));
    }
}

const QString &goodText()
{
    static const QString text = statusText(ValueStatus{Verdict{Outcome::Good, 0, 0, 0, QString()}, QDateTime()});
    return text;
}

} // namespace

void writeTable(const QList<ValueRow> &rows, bool zeroBased, QByteArray &out, int columns,
                const std::function<void(const QByteArray &)> &to)
{
    constexpr int kWriteOutAt = 32768;
    int nameWidth = 4;
    int formatWidth = 6;
    int statusWidth = 6;
    int valueWidth = 5;
    int modbusWidth = 7;
    bool trends = false;
    // A good status is the same text for every row: only others are kept.
    std::vector<QString> statuses(static_cast<size_t>(rows.size()));
    QByteArray scratch;
    scratch.reserve(64);
    for (int i = 0; i < rows.size(); ++i) {
        const ValueRow &r = rows.at(i);
        scratch.resize(0);
        modbusWidth = qMax(modbusWidth, appendModbusText(r.variable.area, r.variable.address, zeroBased, scratch));
        nameWidth = qMax(nameWidth, r.variable.name.size());
        valueWidth = qMax(valueWidth, valuesWidth(r.values));
        trends = trends || !r.trend.isEmpty();
        formatWidth = qMax(formatWidth, r.variable.format.name().size());
    }
    // Short headings, so that a table fits 80 columns (or the terminal's
    // width): a status gets the room the other columns leave it, shortened
    // to it (statusLine), but never below what its headline needs. The trend
    // only where it fits the terminal's width.
    constexpr int kTableColumns = 80;
    constexpr int kNarrowestStatus = 22; // "demoted until 12:04:31"
    constexpr int kTrendWidth = 2 + 16;
    const int otherWidth = nameWidth + 2 + 4 + 2 + 4 + 2 + modbusWidth + 2 + 3 + 2 + formatWidth + 2 + 2 + valueWidth;
    const int statusRoom = qMax(kNarrowestStatus, (columns > 0 ? columns : kTableColumns) - otherWidth);
    for (int i = 0; i < rows.size(); ++i) {
        const ValueStatus &status = rows.at(i).status;
        if (!status.good())
            statuses[static_cast<size_t>(i)] = statusText(status, statusRoom);
        statusWidth = qMax(statusWidth, status.good() ? goodText().size() : statuses[static_cast<size_t>(i)].size());
    }
    const int rowWidth = otherWidth + statusWidth;
    if (columns > 0 && rowWidth + kTrendWidth > columns)
        trends = false;
    appendPadded(out, QStringLiteral("name"), nameWidth);
    out += "  area  addr  ";
    appendPadded(out, QStringLiteral("modbus"), modbusWidth);
    out += "  stn  ";
    appendPadded(out, QStringLiteral("format"), formatWidth);
    out += "  ";
    appendPadded(out, QStringLiteral("status"), statusWidth);
    if (trends) {
        out += "  ";
        appendPadded(out, QStringLiteral("value"), valueWidth);
        out += "  trend\n";
    } else {
        out += "  value\n";
    }
    for (int i = 0; i < rows.size(); ++i) {
        const ValueRow &r = rows.at(i);
        appendPadded(out, r.variable.name, nameWidth);
        out += "  ";
        appendPadded(out, r.variable.area, 4);
        out += "  ";
        appendPadded(out, r.variable.address, 4);
        out += "  ";
        const int reference = appendModbusText(r.variable.area, r.variable.address, zeroBased, out);
        if (reference < modbusWidth)
            out.append(modbusWidth - reference, ' ');
        out += "  ";
        appendPadded(out, unit_zero::shown(r.station), 3);
        out += "  ";
        appendPadded(out, r.variable.format.name(), formatWidth);
        out += "  ";
        appendPadded(out, r.status.good() ? goodText() : statuses[static_cast<size_t>(i)], statusWidth);
        out += "  ";
        // A value never read shows none rather than the image's zero.
        const int at = out.size();
        if (r.status.everRead())
            appendValues(out, r.values);
        else
            out += '-';
        if (trends) {
            const int n = out.size() - at;
            if (n < valueWidth)
                out.append(valueWidth - n, ' ');
            out += "  ";
            appendText(out, r.trend);
        }
        out += '\n';
        if (to && out.size() >= kWriteOutAt) {
            to(out);
            out.resize(0);
        }
    }
}

QString renderTable(const QList<ValueRow> &rows, bool zeroBased, int columns)
{
    QByteArray out;
    writeTable(rows, zeroBased, out, columns);
    return QString::fromUtf8(out);
}

QString renderCounters(const QMap<int, StationStats> &stations, qint64 exchanges, qint64 scanMs)
{
    // Compact, to fit a terminal of 80 columns: the kinds of failure only
    // when there were some (the statistics at the end list them all).
    const StationStats t = total(stations);
    QString out = QStringLiteral("scan %1 ms  exchanges %2  retries %3  give-ups %4")
                      .arg(scanMs)
                      .arg(exchanges)
                      .arg(t.retries)
                      .arg(t.giveUps);
    const struct {
        const char *name;
        qint64 count;
    } failures[] = {{"timeouts", t.timeouts}, {"exceptions", t.exceptions}, {"crc", t.crcErrors},
                    {"length", t.lengthErrors}, {"bad", t.badReplies}, {"late", t.lateReplies}};
    for (const auto &f : failures)
        if (f.count > 0)
            out += QStringLiteral("  %1 %2").arg(QLatin1String(f.name)).arg(f.count);
    return out + QLatin1Char('\n');
}

QString renderStatistics(const QMap<int, StationStats> &stations)
{
    // Short headings, so that the table fits 80 columns: sent, received,
    // good, retries, give-ups, exceptions, timeouts, CRC errors, wrong
    // lengths, bad replies, late replies dropped.
    QString out = QStringLiteral("--- statistics ---\n");
    out += QStringLiteral("station   sent   recv   good  retry giveup   exc   tmo   crc   len   bad  late\n");
    auto line = [](const QString &name, const StationStats &s) {
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12\n")
            .arg(name, -7)
            .arg(s.sent, 6)
            .arg(s.received, 6)
            .arg(s.good, 6)
            .arg(s.retries, 6)
            .arg(s.giveUps, 6)
            .arg(s.exceptions, 5)
            .arg(s.timeouts, 5)
            .arg(s.crcErrors, 5)
            .arg(s.lengthErrors, 5)
            .arg(s.badReplies, 5)
            .arg(s.lateReplies, 5);
    };
    // In the order of the stations as named: unit 0's stand-in first.
    QMap<int, StationStats> shown;
    for (auto it = stations.constBegin(); it != stations.constEnd(); ++it)
        shown.insert(unit_zero::shown(it.key()), it.value());
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
        out += line(QString::number(it.key()), it.value());
    if (stations.size() > 1)
        out += line(QStringLiteral("all"), total(stations));
    return out;
}

QString renderPlan(const QList<PlannedBlock> &blocks, int baud, int bitsPerChar, int silenceUs, bool zeroBased)
{
    QString out =
        QStringLiteral("block  area  start  length  modbus      station  request bytes  reply bytes  wire ms  request\n");
    double totalUs = 0;
    int i = 0;
    bool exact = false;
    for (const PlannedBlock &b : blocks) {
        const double bytesUs = 1e6 * (b.request.size() + b.replyLength) * bitsPerChar / baud;
        // Silence before the request and before the reply.
        const double us = bytesUs + 2.0 * silenceUs;
        totalUs += us;
        out += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9  %10\n")
                   .arg(++i, 5)
                   .arg(b.areaType, 4)
                   .arg(b.startAddress, 5)
                   .arg(b.length, 6)
                   .arg(modbusText(b.areaType, b.startAddress + 1, zeroBased), -10)
                   .arg(unit_zero::shown(b.station), 7)
                   .arg(b.request.size(), 13)
                   .arg(b.replyLength, 11)
                   .arg(us / 1000.0, 7, 'f', 2)
                   .arg(QString::fromLatin1(b.request.toHex(' ').toUpper()) +
                        (b.exact ? QStringLiteral("  exact") : QString()));
        exact = exact || b.exact;
    }
    if (exact)
        out += QStringLiteral("exact: read by qx768-poll itself with the variable's own start and count (its "
                              "length in bits or words), not by the driver's blocks\n");
    out += QStringLiteral("%1 blocks; one scan needs %2 ms on the wire at %3 baud, %4 bits a character, with "
                          "3.5-character gaps of %5 us\n")
               .arg(blocks.size())
               .arg(totalUs / 1000.0, 0, 'f', 2)
               .arg(baud)
               .arg(bitsPerChar)
               .arg(silenceUs);
    return out;
}

} // namespace host
