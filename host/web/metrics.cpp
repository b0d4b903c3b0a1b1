/*
 * Renders one snapshot of the poller as metrics text: for each family a HELP and a TYPE line, then
 * its samples. writeMetrics goes through the families in a fixed order, first the program and its
 * line, then the stations, then the values, and appends everything to one buffer. The helpers
 * above it write single numbers, labels and station samples. valueLabels stands apart so that a
 * caller can prepare the labels beforehand and pass them in.
 */
#include "web/metrics.h"

#include <charconv>
#include <cmath>

namespace host {

namespace {

void appendNumber(double v, QByteArray &out)
{
    // to_chars would write nan and inf, so these are spelled out the way the format wants them.
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    char text[32];
    // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 stays
    // 0.1 and 1000000 becomes 1e+06. That takes at most 24 characters, so the buffer suffices.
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
    // The escaped characters are ASCII and never occur inside a multi-byte UTF-8 character, so
    // going byte by byte is enough.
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

// Must be called before the family's samples are written. help goes out unescaped, so it must hold
// no line feed or backslash.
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

// With extraName null the station is the only label. Otherwise a line reads like
// name{station="3",outcome="good"} 12.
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

// Includes the braces and the blank after them, so a number can follow directly. The text depends
// on what identifies the value, not on its reading, so it can be reused for another snapshot as
// long as those fields and the order of the values stay the same.
QByteArray valueLabels(const northbound::ValueRecord &v)
{
    QByteArray out = "{";
    appendLabel("name", v.name, out);
    out += ',';
    appendLabel("station", QString::number(v.station), out);
    out += ',';
    appendLabel("table", v.table, out);
    out += ',';
    // Takes everything after the first colon; the part before it is left out.
    appendLabel("address", v.modbus.section(QLatin1Char(':'), 1), out);
    // A register map's engineering values carry their unit, as /api/values does.
    if (v.fromMap && !v.unit.isEmpty()) {
        out += ',';
        appendLabel("unit", v.unit, out);
    }
    out += "} ";
    return out;
}

// Without a snapshot, only the first two families are written. labels must follow the order of
// s->values: a different size is caught below, a different order is not.
void writeMetrics(const northbound::ValueSnapshot *s, const char *version, qint64 nowMs, QByteArray &out,
                  const std::vector<QByteArray> *labels)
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
    appendInteger(s->scan, out);
    out += '\n';
    family("qx768_poll_scan_duration_seconds", "gauge", "The duration of the last full scan.", out);
    out += "qx768_poll_scan_duration_seconds ";
    appendNumber(static_cast<double>(s->scanMs) / 1000.0, out);
    out += '\n';

    family("qx768_poll_requests_total", "counter", "Request frames sent to the station (retries included).", out);
    for (const northbound::StationHealth &h : s->stations)
        stationSample("qx768_poll_requests_total", h.station, nullptr, {}, static_cast<double>(h.stats.sent), out);
    family("qx768_poll_replies_total", "counter",
           "The outcome of each request sent: good, timeout, crc_error, wrong_length, bad_reply or exception.", out);
    for (const northbound::StationHealth &h : s->stations) {
        const StationStats &t = h.stats;
        const struct {
            const char *outcome;
            qint64 count;
        } outcomes[] = {{"good", t.good},          {"timeout", t.timeouts},     {"crc_error", t.crcErrors},
                        {"wrong_length", t.lengthErrors}, {"bad_reply", t.badReplies}, {"exception", t.exceptions}};
        // Written at zero too, so each outcome has its series from the start.
        for (const auto &o : outcomes)
            stationSample("qx768_poll_replies_total", h.station, "outcome", QLatin1String(o.outcome),
                          static_cast<double>(o.count), out);
    }
    family("qx768_poll_exceptions_total", "counter", "Modbus exception replies by exception code.", out);
    // Unlike the outcomes, codes with no count are left out. Index 0 goes out as "other", the rest
    // under their own number.
    for (const northbound::StationHealth &h : s->stations)
        for (size_t code = 0; code < h.stats.exceptionCodes.size(); ++code)
            if (h.stats.exceptionCodes[code] > 0)
                stationSample("qx768_poll_exceptions_total", h.station, "code",
                              code == 0 ? QStringLiteral("other") : QString::number(code),
                              static_cast<double>(h.stats.exceptionCodes[code]), out);
    family("qx768_poll_retries_total", "counter", "Failed replies after which the request went out again.", out);
    for (const northbound::StationHealth &h : s->stations)
        stationSample("qx768_poll_retries_total", h.station, nullptr, {}, static_cast<double>(h.stats.retries), out);
    family("qx768_poll_given_up_total", "counter", "Requests given up after their last failed reply.", out);
    for (const northbound::StationHealth &h : s->stations)
        stationSample("qx768_poll_given_up_total", h.station, nullptr, {}, static_cast<double>(h.stats.giveUps), out);
    family("qx768_poll_late_replies_total", "counter", "Replies that came after their request had timed out.", out);
    for (const northbound::StationHealth &h : s->stations)
        stationSample("qx768_poll_late_replies_total", h.station, nullptr, {}, static_cast<double>(h.stats.lateReplies),
                      out);
    family("qx768_poll_station_demoted", "gauge",
           "1 while the station is demoted (its frames answered as no reply at once after give-ups in a row).", out);
    for (const northbound::StationHealth &h : s->stations)
        stationSample("qx768_poll_station_demoted", h.station, nullptr, {}, h.demotedUntilMs > 0 ? 1 : 0, out);

    family("qx768_poll_reply_duration_seconds", "histogram",
           "From a request going out to its reply having come, for the requests a reply came to.", out);
    for (const northbound::StationHealth &h : s->stations) {
        // Histogram buckets are cumulative: counts of 5, 3 and 2 go out as 5, 8 and 10. The total
        // starts again at 0 for each station.
        qint64 cumulative = 0;
        for (size_t b = 0; b < h.stats.replyBuckets.size(); ++b) {
            cumulative += h.stats.replyBuckets[b];
            QByteArray le;
            // The bounds are kept in microseconds and go out in seconds, 2500 as 0.0025; an index
            // past the last bound is the bucket without a limit.
            if (b < kReplyBucketsUs.size())
                appendNumber(static_cast<double>(kReplyBucketsUs[b]) / 1e6, le);
            else
                le = "+Inf";
            stationSample("qx768_poll_reply_duration_seconds_bucket", h.station, "le", QString::fromLatin1(le),
                          static_cast<double>(cumulative), out);
        }
        stationSample("qx768_poll_reply_duration_seconds_sum", h.station, nullptr, {},
                      static_cast<double>(h.stats.replyUsSum) / 1e6, out);
        // Uses the final running total, so the count equals the last bucket, as a histogram
        // requires.
        stationSample("qx768_poll_reply_duration_seconds_count", h.station, nullptr, {}, static_cast<double>(cumulative),
                      out);
    }

    // The last value read, also while it is not good (the quality says so);
    // a value never read has no sample.
    std::vector<QByteArray> made;
    // Takes the caller's labels when their number fits, else builds them once for the three loops
    // below. made is declared outside this block because labels points to it until the end.
    if (labels == nullptr || labels->size() != s->values.size()) {
        made.reserve(s->values.size());
        for (const northbound::ValueRecord &v : s->values)
            made.push_back(valueLabels(v));
        labels = &made;
    }
    family("qx768_poll_value", "gauge", "The last value read of each variable (one series per value).", out);
    for (size_t k = 0; k < s->values.size(); ++k) {
        const northbound::ValueRecord &v = s->values[k];
        // A value that is not a number is left out as well, though its quality still goes out.
        if (v.sourceMs == 0 || std::isnan(v.number))
            continue;
        out += "qx768_poll_value";
        out += (*labels)[k];
        appendNumber(v.number, out);
        out += '\n';
    }
    family("qx768_poll_value_quality", "gauge",
           "The value's quality: 2 good, 1 uncertain (the last read failed; the value is the last good one), 0 bad.",
           out);
    // No value is skipped here, so one never read still shows its quality. The samples of a family
    // must stay together, hence a separate loop for each family.
    for (size_t k = 0; k < s->values.size(); ++k) {
        const northbound::ValueRecord &v = s->values[k];
        out += "qx768_poll_value_quality";
        out += (*labels)[k];
        out += v.quality == northbound::Quality::Good ? "2\n" : v.quality == northbound::Quality::Uncertain ? "1\n" : "0\n";
    }
    family("qx768_poll_value_age_seconds", "gauge", "The time since the value's last good read.", out);
    for (size_t k = 0; k < s->values.size(); ++k) {
        const northbound::ValueRecord &v = s->values[k];
        if (v.sourceMs == 0)
            continue;
        out += "qx768_poll_value_age_seconds";
        out += (*labels)[k];
        // Held at 0 when the read is stamped later than nowMs, so the age is not negative.
        // Milliseconds become seconds: 1500 gives 1.5.
        appendNumber(static_cast<double>(qMax<qint64>(0, nowMs - v.sourceMs)) / 1000.0, out);
        out += '\n';
    }
}

} // namespace host
