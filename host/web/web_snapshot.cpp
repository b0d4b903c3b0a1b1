/*
 * Flattens one scan's rows into a snapshot of plain values, one WebValue per row in the rows'
 * order. The scan's counters and station statistics are copied first, then each row's address,
 * value, status and write permission. Station numbers go through the same conversion in both
 * places, so a value can be matched to its station's statistics.
 */
#include "web/web_snapshot.h"

#include "address/modbus_address.h"
#include "line/unit_zero.h"

#include <cmath>

std::shared_ptr<WebSnapshot> makeWebSnapshot(const QList<ValueRow> &rows, const WebScan &scan, bool zeroBased,
                                             const QStringList &writable)
{
    auto s = std::make_shared<WebSnapshot>();
    s->timeMs = scan.timeMs;
    s->scans = scan.scans;
    s->scanMs = scan.scanMs;
    s->exchanges = scan.exchanges;
    s->lineDown = scan.lineDown;
    for (auto it = scan.stations->constBegin(); it != scan.stations->constEnd(); ++it)
        s->stations.insert(unit_zero::shown(it.key()), *it);
    s->values.reserve(static_cast<size_t>(rows.size()));
    for (const ValueRow &r : rows) {
        WebValue v;
        v.name = r.variable.name;
        v.variable = r.parent.isEmpty() ? r.variable.name : r.parent;
        v.station = unit_zero::shown(r.station);
        // A text such as hr:107 is split at the colon into table hr and address 107.
        const QString where = modbusText(r.variable.area, r.variable.address, zeroBased);
        v.table = where.section(QLatin1Char(':'), 0, 0);
        v.address = where.section(QLatin1Char(':'), 1).toLongLong();
        v.text = r.status.everRead() ? r.values.value(0) : QString();
        v.number = v.text.isEmpty() ? NAN : valueNumber(r.variable.format, v.text);
        v.status = outcomeKey(r.status.verdict.outcome);
        v.statusText = statusText(r.status);
        v.exceptionCode = r.status.verdict.outcome == Outcome::Exception ? r.status.verdict.exceptionCode : 0;
        // A value that is not good carries the moment it went stale, or 0 when there is none.
        v.readMs = r.status.good() ? scan.timeMs : (r.status.staleSince.isValid() ? r.status.staleSince.toMSecsSinceEpoch() : 0);
        v.writable = writable.contains(v.variable);
        s->values.push_back(std::move(v));
    }
    return s;
}
