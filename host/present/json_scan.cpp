#include "present/json_scan.h"

#include "line/unit_zero.h"
#include "address/modbus_address.h"
#include "present/local_time.h"

#include <cstdio>

namespace host {

namespace {

// The elements of a list, comma-separated, each written by `append`.
template <typename List, typename Append>
void appendEach(const List &list, QByteArray &out, Append append)
{
    for (int k = 0; k < list.size(); ++k) {
        if (k > 0)
            out += ',';
        append(list.at(k));
    }
}

void appendEscaped(const QString &text, QByteArray &out)
{
    appendJsonString(text, out);
}

void appendKey(const char *key, QByteArray &out)
{
    out += '"';
    out += key;
    out += "\":";
}

void appendInt(qint64 v, QByteArray &out)
{
    appendJsonInteger(v, out);
}

void appendCounters(const QMap<int, StationStats> &stations, QByteArray &out)
{
    StationStats t;
    for (const StationStats &s : stations)
        t.add(s);
    const struct {
        const char *key;
        qint64 value;
    } fields[] = {{"bad_replies", t.badReplies}, {"crc_errors", t.crcErrors},    {"exceptions", t.exceptions},
                  {"give_ups", t.giveUps},       {"good", t.good},               {"late_replies", t.lateReplies},
                  {"length_errors", t.lengthErrors}, {"received", t.received},   {"retries", t.retries},
                  {"sent", t.sent},              {"timeouts", t.timeouts}};
    out += '{';
    for (const auto &f : fields) {
        if (out.at(out.size() - 1) != '{')
            out += ',';
        appendKey(f.key, out);
        appendInt(f.value, out);
    }
    out += '}';
}

void appendValues(const ValueRow &r, QByteArray &out)
{
    out += '[';
    if (!r.values.isEmpty() || r.bytes.isEmpty()) {
        appendEach(r.values, out, [&](const QString &v) { appendJsonValue(r.variable.format, v, out); });
    } else {
        appendJsonValues(r.variable.format, r.bytes, r.variable.count, out);
    }
    out += ']';
}

void appendRow(const ValueRow &r, bool zeroBased, QByteArray &out)
{
    const ValueStatus &s = r.status;
    out += '{';
    appendKey("address", out);
    appendInt(r.variable.address, out);
    out += ',';
    appendKey("area", out);
    appendInt(r.variable.area, out);
    if (!s.good()) {
        out += ',';
        appendKey("detail", out);
        appendEscaped(statusText(s), out);
    }
    if (s.verdict.outcome == Outcome::Exception) {
        out += ',';
        appendKey("exception", out);
        appendInt(s.verdict.exceptionCode, out);
        out += ',';
        appendKey("exception_name", out);
        appendEscaped(exceptionName(s.verdict.exceptionCode), out);
    }
    out += ',';
    appendKey("format", out);
    appendEscaped(r.variable.format.name(), out);
    out += ',';
    appendKey("modbus", out);
    appendEscaped(modbusText(r.variable.area, r.variable.address, zeroBased), out);
    out += ',';
    appendKey("name", out);
    appendEscaped(r.variable.name, out);
    if (!s.good() && s.staleSince.isValid()) {
        out += ',';
        appendKey("stale_since", out);
        appendEscaped(s.staleSince.toString(Qt::ISODateWithMs), out);
    }
    out += ',';
    appendKey("station", out);
    appendInt(unit_zero::shown(r.station), out);
    out += ',';
    appendKey("status", out);
    appendEscaped(outcomeKey(s.verdict.outcome), out);
    out += ',';
    appendKey("values", out);
    if (s.everRead())
        appendValues(r, out);
    else
        out += "null";
    out += '}';
}

void appendReadOnce(const ReadOnceResult &r, bool zeroBased, QByteArray &out)
{
    out += '{';
    appendKey("address", out);
    appendInt(r.variable.address, out);
    out += ',';
    appendKey("area", out);
    appendInt(r.variable.area, out);
    out += ',';
    appendKey("modbus", out);
    appendEscaped(modbusText(r.variable.area, r.variable.address, zeroBased), out);
    out += ',';
    appendKey("ok", out);
    out += r.ok ? "true" : "false";
    out += ',';
    appendKey("station", out);
    appendInt(unit_zero::shown(r.station), out);
    out += ',';
    appendKey("status", out);
    out += r.ok ? "\"good\"" : "\"failed\"";
    out += ',';
    appendKey("values", out);
    out += '[';
    appendEach(r.values, out, [&](const QString &v) { appendJsonValue(r.variable.format, v, out); });
    out += "]}";
}

} // namespace

void writeJsonScan(const JsonScan &scan, bool zeroBased, QByteArray &out)
{
    // A reserved buffer keeps its memory when emptied.
    if (out.capacity() < 4096)
        out.reserve(4096);
    out.resize(0);
    out += '{';
    appendKey("counters", out);
    appendCounters(*scan.stations, out);
    out += ',';
    appendKey("exchanges", out);
    appendInt(scan.exchanges, out);
    if (scan.readOnce != nullptr && !scan.readOnce->isEmpty()) {
        out += ',';
        appendKey("read_once", out);
        out += '[';
        appendEach(*scan.readOnce, out, [&](const auto &r) { appendReadOnce(r, zeroBased, out); });
        out += ']';
    }
    out += ',';
    appendKey("scan", out);
    appendInt(scan.scan, out);
    out += ',';
    appendKey("scan_ms", out);
    appendInt(scan.scanMs, out);
    out += ',';
    appendKey("time", out);
    out += '"';
    appendIsoTime(scan.timeMs, out);
    out += '"';
    out += ',';
    appendKey("values", out);
    out += '[';
    appendEach(*scan.rows, out, [&](const ValueRow &r) { appendRow(r, zeroBased, out); });
    out += "]}\n";
}

} // namespace host
