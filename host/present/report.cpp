#include "present/report.h"

#include "address/areas.h"
#include "present/csv_log.h"
#include "address/modbus_address.h"

#include <QJsonArray>

namespace {

QString pad(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

QJsonValue jsonValue(const ValueFormat &f, const QString &text)
{
    if (f.kind == Kind::Hex)
        return text;
    // A 64-bit integer beyond what a JSON number (a double) holds exactly
    // stays text, so that no reader sees a rounded value.
    if (f.kind == Kind::I64 || f.kind == Kind::U64) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        constexpr qint64 exact = qint64(1) << 53;
        return ok && v >= -exact && v <= exact ? QJsonValue(static_cast<double>(v)) : QJsonValue(text);
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? QJsonValue(v) : QJsonValue(text);
}

QJsonArray jsonValues(const ValueFormat &f, const QStringList &values)
{
    QJsonArray items;
    for (const QString &v : values)
        items.append(jsonValue(f, v));
    return items;
}

QJsonObject statsObject(const StationStats &s)
{
    return QJsonObject{{QStringLiteral("sent"), s.sent},
                       {QStringLiteral("received"), s.received},
                       {QStringLiteral("good"), s.good},
                       {QStringLiteral("retries"), s.retries},
                       {QStringLiteral("give_ups"), s.giveUps},
                       {QStringLiteral("exceptions"), s.exceptions},
                       {QStringLiteral("timeouts"), s.timeouts},
                       {QStringLiteral("crc_errors"), s.crcErrors},
                       {QStringLiteral("length_errors"), s.lengthErrors},
                       {QStringLiteral("bad_replies"), s.badReplies}};
}

StationStats total(const QMap<int, StationStats> &stations)
{
    StationStats t;
    for (const StationStats &s : stations)
        t.add(s);
    return t;
}

} // namespace

QString renderTable(const QList<ValueRow> &rows, bool zeroBased)
{
    int nameWidth = 4;
    int formatWidth = 6;
    int statusWidth = 6;
    int valueWidth = 5;
    int modbusWidth = 7;
    bool trends = false;
    QStringList statuses;
    QStringList references;
    for (const ValueRow &r : rows) {
        references << modbusText(r.variable.area, r.variable.address, zeroBased);
        modbusWidth = qMax(modbusWidth, references.last().size());
        nameWidth = qMax(nameWidth, r.variable.name.size());
        valueWidth = qMax(valueWidth, r.values.join(QLatin1Char(' ')).size());
        trends = trends || !r.trend.isEmpty();
        formatWidth = qMax(formatWidth, r.variable.format.name().size());
        statuses << statusText(r.status);
        statusWidth = qMax(statusWidth, statuses.last().size());
    }
    const QString gap = QStringLiteral("  ");
    QString out = pad(QStringLiteral("name"), nameWidth) + QStringLiteral("  area  address  ") +
                  pad(QStringLiteral("modbus"), modbusWidth) + QStringLiteral("  station  ") +
                  pad(QStringLiteral("format"), formatWidth) + gap + pad(QStringLiteral("status"), statusWidth) +
                  (trends ? QStringLiteral("  ") + pad(QStringLiteral("value"), valueWidth) + QStringLiteral("  trend\n")
                          : QStringLiteral("  value\n"));
    for (int i = 0; i < rows.size(); ++i) {
        const ValueRow &r = rows.at(i);
        // A value never read shows none rather than the image's zero.
        const QString values = r.status.everRead() ? r.values.join(QLatin1Char(' ')) : QStringLiteral("-");
        out += pad(r.variable.name, nameWidth) + gap + pad(QString::number(r.variable.area), 4) + gap +
               pad(QString::number(r.variable.address), 7) + gap +
               pad(references.at(i), modbusWidth) + gap +
               pad(QString::number(r.station), 7) + gap + pad(r.variable.format.name(), formatWidth) + gap +
               pad(statuses.at(i), statusWidth) + gap +
               (trends ? pad(values, valueWidth) + gap + r.trend : values) + QLatin1Char('\n');
    }
    return out;
}

QString renderCounters(const QMap<int, StationStats> &stations, qint64 exchanges, qint64 scanMs)
{
    const StationStats t = total(stations);
    return QStringLiteral("scan %1 ms  exchanges %2  retries %3  give-ups %4  timeouts %5  exceptions %6  crc "
                          "errors %7  wrong lengths %8  bad replies %9\n")
        .arg(scanMs)
        .arg(exchanges)
        .arg(t.retries)
        .arg(t.giveUps)
        .arg(t.timeouts)
        .arg(t.exceptions)
        .arg(t.crcErrors)
        .arg(t.lengthErrors)
        .arg(t.badReplies);
}

QJsonObject scanObject(qint64 scan, const QDateTime &time, qint64 scanMs, const QList<ValueRow> &rows,
                       const QList<ReadOnceResult> &readOnce, const QMap<int, StationStats> &stations,
                       qint64 exchanges, bool zeroBased)
{
    QJsonArray values;
    for (const ValueRow &r : rows) {
        QJsonObject v{{QStringLiteral("name"), r.variable.name},
                      {QStringLiteral("area"), r.variable.area},
                      {QStringLiteral("address"), r.variable.address},
                      {QStringLiteral("modbus"), modbusText(r.variable.area, r.variable.address, zeroBased)},
                      {QStringLiteral("station"), r.station},
                      {QStringLiteral("format"), r.variable.format.name()},
                      {QStringLiteral("status"), outcomeKey(r.status.verdict.outcome)},
                      {QStringLiteral("values"), r.status.everRead() ? QJsonValue(jsonValues(r.variable.format, r.values))
                                                                     : QJsonValue()}};
        if (!r.status.good())
            v.insert(QStringLiteral("detail"), statusText(r.status));
        if (r.status.verdict.outcome == Outcome::Exception) {
            v.insert(QStringLiteral("exception"), r.status.verdict.exceptionCode);
            v.insert(QStringLiteral("exception_name"), exceptionName(r.status.verdict.exceptionCode));
        }
        if (!r.status.good() && r.status.staleSince.isValid())
            v.insert(QStringLiteral("stale_since"), r.status.staleSince.toString(Qt::ISODateWithMs));
        values.append(v);
    }
    QJsonObject object{{QStringLiteral("scan"), scan},
                       {QStringLiteral("time"), csv::timestamp(time)},
                       {QStringLiteral("scan_ms"), scanMs},
                       {QStringLiteral("values"), values},
                       {QStringLiteral("exchanges"), exchanges},
                       {QStringLiteral("counters"), statsObject(total(stations))}};
    if (!readOnce.isEmpty()) {
        QJsonArray once;
        for (const ReadOnceResult &r : readOnce) {
            once.append(QJsonObject{{QStringLiteral("area"), r.variable.area},
                                    {QStringLiteral("address"), r.variable.address},
                                    {QStringLiteral("station"), r.station},
                                    {QStringLiteral("modbus"), modbusText(r.variable.area, r.variable.address, zeroBased)},
                                    {QStringLiteral("ok"), r.ok},
                                    {QStringLiteral("status"), r.ok ? QStringLiteral("good") : QStringLiteral("failed")},
                                    {QStringLiteral("values"), jsonValues(r.variable.format, r.values)}});
        }
        object.insert(QStringLiteral("read_once"), once);
    }
    return object;
}

QString renderStatistics(const QMap<int, StationStats> &stations)
{
    QString out = QStringLiteral("--- statistics ---\n");
    out += QStringLiteral("station      sent  received      good   retries  give-ups exceptions  timeouts  crc-errors  "
                          "length-errors  bad-replies\n");
    auto line = [](const QString &name, const StationStats &s) {
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11\n")
            .arg(name, -7)
            .arg(s.sent, 9)
            .arg(s.received, 9)
            .arg(s.good, 9)
            .arg(s.retries, 9)
            .arg(s.giveUps, 9)
            .arg(s.exceptions, 10)
            .arg(s.timeouts, 9)
            .arg(s.crcErrors, 11)
            .arg(s.lengthErrors, 14)
            .arg(s.badReplies, 12);
    };
    for (auto it = stations.constBegin(); it != stations.constEnd(); ++it)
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
                   .arg(b.station, 7)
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
