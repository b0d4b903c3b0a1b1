#include "web/metrics.h"

#include <charconv>
#include <cmath>

namespace {

void appendNumber(double v, QByteArray &out)
{
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    out.append(text, static_cast<int>(end - text));
}

void appendInteger(qint64 v, QByteArray &out)
{
    out += QByteArray::number(v);
}

// A label value: backslash, double quote and line feed escaped.
void appendLabel(const char *name, const QString &value, QByteArray &out)
{
    out += name;
    out += "=\"";
    for (const char c : value.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
}

void family(const char *name, const char *type, const char *help, QByteArray &out)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void stationSample(const char *name, int station, const char *extraName, const QString &extra, double v,
                   QByteArray &out)
{
    out += name;
    out += '{';
    appendLabel("station", QString::number(station), out);
    if (extraName != nullptr) {
        out += ',';
        appendLabel(extraName, extra, out);
    }
    out += "} ";
    appendNumber(v, out);
    out += '\n';
}

} // namespace

void writeMetrics(const WebSnapshot *s, const char *version, qint64 nowMs, QByteArray &out)
{
    out.resize(0);
    family("qx768_poll_up", "gauge", "1 while qx768-poll runs.", out);
    out += "qx768_poll_up 1\n";
    family("qx768_poll_build_info", "gauge", "The version of qx768-poll, as a label.", out);
    out += "qx768_poll_build_info{";
    appendLabel("version", QString::fromLatin1(version), out);
    out += "} 1\n";
    if (s == nullptr)
        return;
    family("qx768_poll_line_up", "gauge", "1 while the line is open, 0 while it is lost.", out);
    out += s->lineDown ? "qx768_poll_line_up 0\n" : "qx768_poll_line_up 1\n";
    family("qx768_poll_scans_total", "counter", "Full scans of the cyclic read list completed.", out);
    out += "qx768_poll_scans_total ";
    appendInteger(s->scans, out);
    out += '\n';
    family("qx768_poll_scan_duration_seconds", "gauge", "The duration of the last full scan.", out);
    out += "qx768_poll_scan_duration_seconds ";
    appendNumber(static_cast<double>(s->scanMs) / 1000.0, out);
    out += '\n';

    family("qx768_poll_requests_total", "counter", "Request frames sent to the station (retries included).", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it)
        stationSample("qx768_poll_requests_total", it.key(), nullptr, {}, static_cast<double>(it->sent), out);
    family("qx768_poll_replies_total", "counter",
           "The outcome of each request sent: good, timeout, crc_error, wrong_length, bad_reply or exception.", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it) {
        const StationStats &t = *it;
        const struct {
            const char *outcome;
            qint64 count;
        } outcomes[] = {{"good", t.good},          {"timeout", t.timeouts},     {"crc_error", t.crcErrors},
                        {"wrong_length", t.lengthErrors}, {"bad_reply", t.badReplies}, {"exception", t.exceptions}};
        for (const auto &o : outcomes)
            stationSample("qx768_poll_replies_total", it.key(), "outcome", QLatin1String(o.outcome),
                          static_cast<double>(o.count), out);
    }
    family("qx768_poll_exceptions_total", "counter", "Modbus exception replies by exception code.", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it)
        for (size_t code = 0; code < it->exceptionCodes.size(); ++code)
            if (it->exceptionCodes[code] > 0)
                stationSample("qx768_poll_exceptions_total", it.key(), "code",
                              code == 0 ? QStringLiteral("other") : QString::number(code),
                              static_cast<double>(it->exceptionCodes[code]), out);
    family("qx768_poll_retries_total", "counter", "Failed replies after which the request went out again.", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it)
        stationSample("qx768_poll_retries_total", it.key(), nullptr, {}, static_cast<double>(it->retries), out);
    family("qx768_poll_given_up_total", "counter", "Requests given up after their last failed reply.", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it)
        stationSample("qx768_poll_given_up_total", it.key(), nullptr, {}, static_cast<double>(it->giveUps), out);
    family("qx768_poll_late_replies_total", "counter", "Replies that came after their request had timed out.", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it)
        stationSample("qx768_poll_late_replies_total", it.key(), nullptr, {}, static_cast<double>(it->lateReplies),
                      out);
    family("qx768_poll_station_demoted", "gauge",
           "1 while the station is demoted (its frames answered as no reply at once after give-ups in a row).", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it)
        stationSample("qx768_poll_station_demoted", it.key(), nullptr, {}, it->demoted ? 1 : 0, out);

    family("qx768_poll_reply_duration_seconds", "histogram",
           "From a request going out to its reply having come, for the requests a reply came to.", out);
    for (auto it = s->stations.constBegin(); it != s->stations.constEnd(); ++it) {
        qint64 cumulative = 0;
        for (size_t b = 0; b < it->replyBuckets.size(); ++b) {
            cumulative += it->replyBuckets[b];
            QByteArray le;
            if (b < kReplyBucketsUs.size())
                appendNumber(static_cast<double>(kReplyBucketsUs[b]) / 1e6, le);
            else
                le = "+Inf";
            stationSample("qx768_poll_reply_duration_seconds_bucket", it.key(), "le", QString::fromLatin1(le),
                          static_cast<double>(cumulative), out);
        }
        stationSample("qx768_poll_reply_duration_seconds_sum", it.key(), nullptr, {},
                      static_cast<double>(it->replyUsSum) / 1e6, out);
        stationSample("qx768_poll_reply_duration_seconds_count", it.key(), nullptr, {}, static_cast<double>(cumulative),
                      out);
    }

    // The last value read, also while it is not good (the quality says so);
    // a value never read has no sample.
    const auto labels = [&out](const WebValue &v) {
        out += '{';
        appendLabel("name", v.name, out);
        out += ',';
        appendLabel("station", QString::number(v.station), out);
        out += ',';
        appendLabel("table", v.table, out);
        out += ',';
        appendLabel("address", QString::number(v.address), out);
        out += "} ";
    };
    family("qx768_poll_value", "gauge", "The last value read of each variable (one series per value).", out);
    for (const WebValue &v : s->values) {
        if (v.readMs == 0 || std::isnan(v.number))
            continue;
        out += "qx768_poll_value";
        labels(v);
        appendNumber(v.number, out);
        out += '\n';
    }
    family("qx768_poll_value_good", "gauge", "1 when the value's last read was good, 0 when it is not (stale).", out);
    for (const WebValue &v : s->values) {
        out += "qx768_poll_value_good";
        labels(v);
        out += v.status == QLatin1String("good") ? "1\n" : "0\n";
    }
    family("qx768_poll_value_age_seconds", "gauge", "The time since the value's last good read.", out);
    for (const WebValue &v : s->values) {
        if (v.readMs == 0)
            continue;
        out += "qx768_poll_value_age_seconds";
        labels(v);
        appendNumber(static_cast<double>(qMax<qint64>(0, nowMs - v.readMs)) / 1000.0, out);
        out += '\n';
    }
}
