/*
 * Builds the text of MQTT messages without sending anything: topic levels from variable names,
 * JSON for values, stations and write results, and Home Assistant's discovery configurations. The
 * JSON is appended piece by piece to a byte array; key() decides on the comma by looking at the
 * last byte, so an object has to be opened before its first field. discoveryOf() refers to fields
 * that appendValuePayload() writes and to topics the publisher serves, so a change to either has
 * to be made there too. No state is kept between calls.
 */
#include "northbound/mqtt_messages.h"

#include "address/value_format.h"

#include <QDateTime>
#include <QHash>

#include <cmath>
#include <cstdio>

namespace host {

namespace northbound {

// Each escaped character becomes '%' and two upper-case hex digits: "a/b" gives "a%2Fb" and "50%"
// gives "50%25". An empty name gives "%00", so the result is never an empty level.
QString topicLevel(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        const ushort c = name.at(i).unicode();
        if (c == '+' || c == '#' || c == '/' || c == 0 || c == '%' || (c == '$' && i == 0))
            out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += name.at(i);
    }
    return out.isEmpty() ? QStringLiteral("%00") : out;
}

QStringList topicNames(const std::vector<ValueRecord> &records)
{
    // Two passes, because a clash may show only at a later record. With "Temp" at stations 1 and 2
    // the map ends at -1 and the levels are "Temp@1" and "Temp@2"; a name repeated within one
    // station stays as it is.
    QHash<QString, int> stations; // name -> a station, or -1 once two differ
    for (const ValueRecord &r : records) {
        const auto it = stations.find(r.name);
        if (it == stations.end())
            stations.insert(r.name, r.station);
        else if (*it != r.station)
            *it = -1;
    }
    QStringList names;
    for (const ValueRecord &r : records)
        names << topicLevel(stations.value(r.name) < 0 ? QStringLiteral("%1@%2").arg(r.name).arg(r.station) : r.name);
    return names;
}

void appendUtcTime(qint64 ms, QByteArray &out)
{
    // The civil date of a day count (days from civil, inverted), without a
    // QDateTime a message.
    const qint64 days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    // The day count is rounded down before 1970 too, so inDay stays within 0 to 86399999: ms = -1
    // gives day -1 and inDay 86399999.
    const qint64 inDay = ms - days * 86400000;
    // Moves day 0 from 1 January 1970 to 1 March of year 0. With years that begin in March the
    // leap day comes last, so it shifts no month's start.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // The corrections take out the leap days, leaving whole years of 365 days. For 1 January 1970:
    // z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306, mp = 10, which gives day 1, month 1
    // and year 369 + 1600 + 1 = 1970.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0, so 10 and 11 are January and February; they belong to the next
    // civil year, hence the 1 added below.
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(inDay / 3600000),
                  static_cast<long long>(inDay / 60000 % 60), static_cast<long long>(inDay / 1000 % 60),
                  static_cast<long long>(inDay % 1000));
    out += text;
}

namespace {

// `out` must not be empty. A string value ends in its closing quote, so a '{' inside a text cannot
// be mistaken for an opened object. The name is written unescaped and has to be plain.
void key(const char *name, QByteArray &out)
{
    if (out.at(out.size() - 1) != '{')
        out += ',';
    out += '"';
    out += name;
    out += "\":";
}

} // namespace

void appendValuePayload(const ValueRecord &r, QByteArray &out)
{
    // Parses the format at each call; a caller with many records keeps the parsed formats and uses
    // the other overload, as the publisher does.
    ValueFormat format;
    parseFormat(r.format, format);
    appendValuePayload(r, format, out);
}

void appendValuePayload(const ValueRecord &r, const ValueFormat &format, QByteArray &out)
{
    out += '{';
    key("value", out);
    // A record without text still gets its "value" field, as null, so a template that reads the
    // field finds it. A bit is written as a bare 1 or 0, and any text other than "1" counts as 0.
    if (r.text.isEmpty())
        out += "null";
    else if (r.isBit)
        out += r.text == QLatin1String("1") ? "1" : "0";
    else
        appendJsonValue(format, r.text, out);
    if (r.wordsDiffer && !r.words.isEmpty()) {
        key("raw", out);
        out += '[';
        for (int i = 0; i < r.words.size(); ++i) {
            if (i > 0)
                out += ',';
            appendJsonInteger(r.words.at(i), out);
        }
        out += ']';
    }
    key("quality", out);
    out += '"';
    out += qualityKey(r.quality);
    out += '"';
    key("status", out);
    appendJsonString(r.status, out);
    if (r.quality != Quality::Good) {
        key("detail", out);
        appendJsonString(r.statusText, out);
    }
    if (r.exceptionCode != 0) {
        key("exception", out);
        appendJsonInteger(r.exceptionCode, out);
    }
    key("ts", out);
    // Without a source time "ts" is null, and "time" and "age_ms" are left out altogether; a
    // reader has to allow for the missing keys.
    if (r.sourceMs > 0) {
        appendJsonInteger(r.sourceMs, out);
        key("time", out);
        out += '"';
        appendUtcTime(r.sourceMs, out);
        out += '"';
        key("age_ms", out);
        appendJsonInteger(r.ageMs, out);
    } else {
        out += "null";
    }
    key("station", out);
    appendJsonInteger(r.station, out);
    key("modbus", out);
    appendJsonString(r.modbus, out);
    key("format", out);
    appendJsonString(r.format, out);
    out += '}';
}

void appendStationPayload(const StationHealth &h, QByteArray &out)
{
    out += '{';
    key("station", out);
    appendJsonInteger(h.station, out);
    key("good", out);
    out += h.good ? "true" : "false";
    key("demoted_until", out);
    if (h.demotedUntilMs > 0) {
        out += '"';
        appendUtcTime(h.demotedUntilMs, out);
        out += '"';
    } else {
        out += "null";
    }
    key("last_error", out);
    // "last_error" is present in either case, but its time only goes with an error.
    if (h.lastError.isEmpty()) {
        out += "null";
    } else {
        appendJsonString(h.lastError, out);
        key("last_error_time", out);
        out += '"';
        appendUtcTime(h.lastErrorMs, out);
        out += '"';
    }
    // The counters come from h.stats alone. The publisher relies on this: it clears the stats in a
    // copy to compare two payloads without them.
    const struct {
        const char *name;
        qint64 value;
    } counters[] = {{"sent", h.stats.sent},         {"good_replies", h.stats.good}, {"timeouts", h.stats.timeouts},
                    {"exceptions", h.stats.exceptions}, {"crc_errors", h.stats.crcErrors},
                    {"give_ups", h.stats.giveUps}};
    for (const auto &c : counters) {
        key(c.name, out);
        appendJsonInteger(c.value, out);
    }
    out += '}';
}

QByteArray resultPayload(const char *result, const QString &detail, const QString &value, qint64 timeMs)
{
    QByteArray out = "{";
    key("result", out);
    out += '"';
    out += result;
    out += '"';
    // Null and empty differ here: a null value leaves the field out, while an empty one that is
    // not null is written as "". Callers pass QString() when there is no value to report.
    if (!value.isNull()) {
        key("value", out);
        appendJsonString(value, out);
    }
    if (!detail.isEmpty()) {
        key("detail", out);
        appendJsonString(detail, out);
    }
    key("ts", out);
    appendJsonInteger(timeMs, out);
    out += '}';
    return out;
}

namespace {

// Home Assistant's ids take letters, digits, '_' and '-'.
QString idText(const QString &text)
{
    // Every other UTF-16 unit becomes one '_', so the length stays the same: "Pump 1/a" gives
    // "Pump_1_a".
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        out += plain ? c : QLatin1Char('_');
    }
    return out;
}

void stringField(const char *name, const QString &value, QByteArray &out)
{
    key(name, out);
    appendJsonString(value, out);
}

// The range of a writable number, from its format.
void numberRange(const QString &format, QByteArray &out)
{
    ValueFormat f;
    parseFormat(format, f);
    // These bounds hold for the kinds that the switch does not narrow; U64 only raises the lower
    // one to 0 and keeps 1e15 above.
    double low = -1e15, high = 1e15;
    switch (f.kind) {
    case Kind::U16: case Kind::Hex: low = 0; high = 65535; break;
    case Kind::I16: low = -32768; high = 32767; break;
    case Kind::U32: low = 0; high = 4294967295.0; break;
    case Kind::I32: low = -2147483648.0; high = 2147483647.0; break;
    case Kind::U64: low = 0; break;
    default: break;
    }
    char text[64];
    key("min", out);
    // "%.0f" writes whole digits without an exponent or a decimal point, for example 4294967295
    // for U32.
    std::snprintf(text, sizeof text, "%.0f", low);
    out += text;
    key("max", out);
    std::snprintf(text, sizeof text, "%.0f", high);
    out += text;
    // Floating-point kinds get a fine step so that fractions can be entered; the others are left
    // without the key.
    if (f.kind == Kind::F32 || f.kind == Kind::F64) {
        key("step", out);
        out += "0.001";
    }
    key("mode", out);
    out += "\"box\"";
}

} // namespace

// `topicName` has to be the escaped level under which the value is published, not the variable's
// own name, since the state and command topics are built from it. The payload is written in place
// through `out`.
Discovery discoveryOf(const ValueRecord &r, const QString &topicName, const DiscoveryContext &c)
{
    const bool command = c.writes && r.writable;
    // Both the poller's permission and the record's have to be there for a control. A register
    // with writes off is a "sensor", with writes on and the record writable a "number"; the
    // component is part of the config topic as well.
    const char *component = r.isBit ? (command ? "switch" : "binary_sensor") : (command ? "number" : "sensor");
    const QString node = idText(QStringLiteral("qx768_%1").arg(c.prefix));
    // Station and register text are part of the id, so that equal names at different stations get
    // different ids.
    const QString object = idText(QStringLiteral("%1_s%2_%3").arg(r.name).arg(r.station).arg(r.modbus));
    const QString state = c.prefix + QLatin1Char('/') + topicName;
    Discovery d;
    d.topic = QStringLiteral("%1/%2/%3/%4/config").arg(c.discoveryPrefix, QLatin1String(component), node, object);
    QByteArray &out = d.payload;
    out += '{';
    stringField("name", r.name, out);
    stringField("unique_id", node + QLatin1Char('_') + object, out);
    stringField("object_id", node + QLatin1Char('_') + object, out);
    stringField("state_topic", state, out);
    stringField("value_template", QStringLiteral("{{ value_json.value }}"), out);
    stringField("json_attributes_topic", state, out);
    // Two conditions, joined by "all" below: the poller is online, and the value's own quality is
    // good. Either one failing makes the entity unavailable.
    key("availability", out);
    out += '[';
    out += '{';
    stringField("topic", c.prefix + QStringLiteral("/status"), out);
    stringField("payload_available", QStringLiteral("online"), out);
    stringField("payload_not_available", QStringLiteral("offline"), out);
    out += "},{";
    stringField("topic", state, out);
    // The text compared here has to be the one qualityKey() gives for a good value, because
    // appendValuePayload() writes that into "quality".
    stringField("value_template", QStringLiteral("{{ 'online' if value_json.quality == 'good' else 'offline' }}"), out);
    stringField("payload_available", QStringLiteral("online"), out);
    stringField("payload_not_available", QStringLiteral("offline"), out);
    out += "}]";
    stringField("availability_mode", QStringLiteral("all"), out);
    if (r.isBit) {
        // A switch names its states with state_on and state_off, because its payload_on and
        // payload_off, added further down, are what it sends. For a binary sensor payload_on and
        // payload_off are the states themselves.
        if (command) {
            stringField("state_on", QStringLiteral("1"), out);
            stringField("state_off", QStringLiteral("0"), out);
        } else {
            stringField("payload_on", QStringLiteral("1"), out);
            stringField("payload_off", QStringLiteral("0"), out);
        }
    } else if (r.format != QLatin1String("hex") && !command) {
        stringField("state_class", QStringLiteral("measurement"), out);
    }
    if (!r.unit.isEmpty())
        stringField("unit_of_measurement", r.unit, out);
    if (command) {
        // The publisher subscribes to PREFIX/+/set, where '+' stands for exactly one level; this
        // fits because topicLevel() escapes any '/' in the name.
        stringField("command_topic", state + QStringLiteral("/set"), out);
        if (r.isBit) {
            stringField("payload_on", QStringLiteral("1"), out);
            stringField("payload_off", QStringLiteral("0"), out);
        } else {
            numberRange(r.format, out);
        }
        key("qos", out);
        out += '1';
    }
    key("device", out);
    out += '{';
    key("identifiers", out);
    out += '[';
    // The same identifier for all records of a station makes Home Assistant gather them under one
    // device.
    appendJsonString(QStringLiteral("%1_station_%2").arg(node).arg(r.station), out);
    out += ']';
    stringField("name", QStringLiteral("%1 station %2").arg(c.prefix).arg(r.station), out);
    stringField("model", QStringLiteral("Modbus station"), out);
    out += '}';
    out += '}';
    return d;
}

} // namespace northbound

} // namespace host
