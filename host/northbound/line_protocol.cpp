/*
 * Renders a snapshot as InfluxDB line protocol, appended to the caller's buffer. Records of good
 * quality with a text are grouped by station and table, and a group becomes one `modbus` line
 * whose fields are the record names with their values, all lines sharing the snapshot's time. Text
 * is written first and cut back when a value or a whole line turns out to have nothing to send, so
 * no partial line is left behind.
 */
#include "northbound/line_protocol.h"

#include "address/value_format.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace host {

namespace northbound {

namespace {

void appendEscaped(const QString &text, QByteArray &out, bool equals)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        if (c == ',' || c == ' ' || (equals && c == '=') || c == '\\')
            out += '\\';
        // A line end would end the line: kept out of names.
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
}

const char *typeTag(const QString &table)
{
    if (table == QLatin1String("coil"))
        return "coil";
    if (table == QLatin1String("di"))
        return "discrete_input";
    if (table == QLatin1String("ir"))
        return "input_register";
    return "holding_register";
}

// The field's value: integers with their `i`, floats as the shortest text
// that reads back; false for a value the protocol cannot hold (NaN, inf).
bool appendField(const ValueRecord &r, QByteArray &out)
{
    ValueFormat f;
    parseFormat(r.format, f);
    if (r.isBit) {
        out += r.text == QLatin1String("1") ? "1i" : "0i";
        return true;
    }
    switch (f.kind) {
    case Kind::F32:
    case Kind::F64: {
        if (!std::isfinite(r.number))
            return false;
        bool ok = false;
        r.text.toDouble(&ok);
        // The text is kept where it parses, as 17 digits would turn 0.1 into 0.10000000000000001.
        out += ok ? r.text.toLatin1() : QByteArray::number(r.number, 'g', 17);
        return true;
    }
    case Kind::U64: {
        bool ok = false;
        const qulonglong u = r.text.toULongLong(&ok);
        // Line protocol integers are signed 64-bit: 18446744073709551615 goes out as the float
        // 1.8446744073709552e+19, without the `i`.
        if (ok && u <= static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            out += QByteArray::number(u) + 'i';
        } else {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", r.number);
            out += text;
        }
        return true;
    }
    case Kind::Hex:
        out += QByteArray::number(static_cast<qint64>(r.number)) + 'i';
        return true;
    default:
        // The text must already be a decimal integer here; a kind shown otherwise needs its own
        // case, as Hex has.
        out += r.text.toLatin1() + 'i';
        return true;
    }
}

} // namespace

void appendMeasurement(const QString &text, QByteArray &out)
{
    appendEscaped(text, out, false);
}

void appendTagText(const QString &text, QByteArray &out)
{
    appendEscaped(text, out, true);
}

int appendLineProtocol(const ValueSnapshot &s, const QString &name, QByteArray &out)
{
    // By station, then type tag, in the order of the records within.
    std::map<std::pair<int, std::string>, std::vector<const ValueRecord *>> lines;
    for (const ValueRecord &r : s.values)
        if (r.quality == Quality::Good && !r.text.isEmpty())
            lines[{r.station, typeTag(r.table)}].push_back(&r);
    int written = 0;
    const QByteArray time = QByteArray::number(s.timeMs);
    for (const auto &line : lines) {
        const int start = out.size();
        out += "modbus,name=";
        appendTagText(name, out);
        out += ",slave_id=";
        out += QByteArray::number(line.first.first);
        out += ",type=";
        out += line.first.second.c_str();
        out += ' ';
        bool any = false;
        for (const ValueRecord *r : line.second) {
            // Taken before the comma, so a refused field takes its comma with it: 1, NaN, 2 leaves
            // two fields and one comma.
            const int at = out.size();
            if (any)
                out += ',';
            appendTagText(r->name, out);
            out += '=';
            if (appendField(*r, out))
                any = true;
            else
                out.truncate(at);
        }
        // A line without fields is not valid line protocol.
        if (!any) {
            out.truncate(start);
            continue;
        }
        out += ' ';
        out += time;
        out += '\n';
        ++written;
    }
    return written;
}

} // namespace northbound

} // namespace host
