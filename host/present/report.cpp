/*
 * Renders the table of values, the counters line, the statistics and the plan of a scan as text.
 * The table is made in two passes over the same lines: the first measures the columns and keeps a
 * flag byte per line and the statuses that are not good, the second writes the rows. The line
 * source therefore has to give the same names, formats and values both times. The overload for
 * rows and renderTable are layers over that one writer, while the other functions build their text
 * in one go.
 */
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
    // From here the text is known to be ASCII, so one byte a character is exactly enough.
    const int at = out.size();
    out.resize(at + n);
    char *p = out.data() + at;
    for (int k = 0; k < n; ++k)
        p[k] = static_cast<char>(c[k].unicode());
}

// Appends `text` and spaces up to `width` characters.
void appendPadded(QByteArray &out, const QString &text, int width)
{
    // Padding counts characters, not the bytes appended, so that a name with a two-byte letter
    // still lines up. A longer text is not cut.
    appendText(out, text);
    if (text.size() < width)
        out.append(width - text.size(), ' ');
}

void appendPadded(QByteArray &out, qint64 number, int width)
{
    // The width is taken from what was appended, which counts a minus sign too.
    const int at = out.size();
    appendJsonInteger(number, out);
    const int n = out.size() - at;
    if (n < width)
        out.append(width - n, ' ');
}

// Characters of UTF-8 text: its bytes that do not continue a character.
int textWidth(const char *text, int length)
{
    // The bytes C2 B0 43 ("°C") give 2: B0 has the top bits 10 of a continuing byte and is passed
    // over.
    int n = 0;
    for (int k = 0; k < length; ++k)
        n += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    return n;
}

void appendValueTexts(QByteArray &out, const QStringList &values)
{
    for (int k = 0; k < values.size(); ++k) {
        if (k > 0)
            out += ' ';
        appendText(out, values.at(k));
    }
}

const QString &goodText()
{
    // Made once and then lent by reference, as it serves both for the width and for every good
    // row.
    static const QString text = statusText(ValueStatus{Verdict{Outcome::Good, 0, 0, 0, QString()}, QDateTime()});
    return text;
}

} // namespace

// With `to`, the rows since the last handover are still in `out` on return, and the caller has to
// write them. With `columns` 0 the status is fitted to 80 columns and the trend is kept whatever
// the width.
void writeTable(int lines, const TableLines &lineAt, bool zeroBased, QByteArray &out, int columns,
                const std::function<void(const QByteArray &)> &to)
{
    constexpr int kWriteOutAt = 32768;
    // The starting widths leave room for the headings, so a table without lines is still well
    // formed.
    int nameWidth = 4;
    int formatWidth = 6;
    int statusWidth = 6;
    int valueWidth = 5;
    int modbusWidth = 7;
    bool trends = false;
    // What the second pass needs of a status: a good one is the same text
    // for every line, so only the others are kept, with their text.
    enum : unsigned char { kGood = 1, kEverRead = 2 };
    std::vector<unsigned char> flags(static_cast<size_t>(lines));
    std::vector<std::pair<int, ValueStatus>> notGood;
    // One TableLine serves all lines, so lineAt has to set each field anew or the previous line's
    // would show through.
    TableLine line;
    QByteArray scratch;
    scratch.reserve(64);
    for (int i = 0; i < lines; ++i) {
        lineAt(i, line);
        const Variable &v = *line.variable;
        scratch.resize(0);
        modbusWidth = qMax(modbusWidth, appendModbusText(v.area, v.address, zeroBased, scratch));
        nameWidth = qMax(nameWidth, v.name.size());
        valueWidth = qMax(valueWidth, textWidth(line.values, line.valuesLength));
        trends = trends || !line.trend.isEmpty();
        formatWidth = qMax(formatWidth, v.format.name().size());
        flags[static_cast<size_t>(i)] = (line.status.good() ? kGood : 0) | (line.status.everRead() ? kEverRead : 0);
        // The status is copied, since the line is only lent until the next ask. The index kept
        // with it is not needed later: the order alone ties a status to its row.
        if (!line.status.good())
            notGood.emplace_back(i, line.status);
    }
    // Short headings, so that a table fits 80 columns (or the terminal's
    // width): a status gets the room the other columns leave it, shortened
    // to it (statusLine), but never below what its headline needs. The trend
    // only where it fits the terminal's width.
    constexpr int kTableColumns = 80;
    constexpr int kNarrowestStatus = 22; // "demoted until 12:04:31"
    constexpr int kTrendWidth = 2 + 16;
    // Area and address take 4 characters each and the station 3, with 2 spaces between columns. At
    // the starting widths this gives 47, which leaves a status 33 of 80 columns; a terminal of 60
    // would leave 13, which is raised to 22.
    const int otherWidth = nameWidth + 2 + 4 + 2 + 4 + 2 + modbusWidth + 2 + 3 + 2 + formatWidth + 2 + 2 + valueWidth;
    const int statusRoom = qMax(kNarrowestStatus, (columns > 0 ? columns : kTableColumns) - otherWidth);
    std::vector<QString> statuses(notGood.size());
    // The good text counts towards the width only if at least one line is good.
    if (lines > static_cast<int>(notGood.size()))
        statusWidth = qMax(statusWidth, goodText().size());
    for (size_t k = 0; k < notGood.size(); ++k) {
        statuses[k] = statusText(notGood[k].second, statusRoom);
        statusWidth = qMax(statusWidth, statuses[k].size());
    }
    notGood.clear();
    const int rowWidth = otherWidth + statusWidth;
    // Decided once for the whole table, since heading and rows have to agree. A row of 70
    // characters needs 88 with its trend, so at 80 columns the trend goes.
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
    // Runs through the texts in the order the first pass found them, and moves on only at a line
    // whose flag says not good. The flags, not the status lineAt gives now, decide this, so the
    // two cannot get out of step.
    size_t nextStatus = 0;
    for (int i = 0; i < lines; ++i) {
        lineAt(i, line);
        const Variable &v = *line.variable;
        const unsigned char f = flags[static_cast<size_t>(i)];
        appendPadded(out, v.name, nameWidth);
        out += "  ";
        appendPadded(out, v.area, 4);
        out += "  ";
        appendPadded(out, v.address, 4);
        out += "  ";
        // Written straight into `out`; the width returned tells how much padding is left to add.
        const int reference = appendModbusText(v.area, v.address, zeroBased, out);
        if (reference < modbusWidth)
            out.append(modbusWidth - reference, ' ');
        out += "  ";
        appendPadded(out, unit_zero::shown(line.station), 3);
        out += "  ";
        appendPadded(out, v.format.name(), formatWidth);
        out += "  ";
        appendPadded(out, (f & kGood) != 0 ? goodText() : statuses[nextStatus++], statusWidth);
        out += "  ";
        // A value never read shows none rather than the image's zero.
        const int at = out.size();
        if ((f & kEverRead) != 0)
            out.append(line.values, line.valuesLength);
        else
            out += '-';
        // The value is padded only when a trend follows it; as the last column it would just leave
        // spaces at the line's end. The measure starts at `at` and so covers the "-" as well.
        if (trends) {
            const int n = textWidth(out.constData() + at, out.size() - at);
            if (n < valueWidth)
                out.append(valueWidth - n, ' ');
            out += "  ";
            appendText(out, line.trend);
        }
        out += '\n';
        // Checked after a finished row, so `to` gets whole lines, and `out` can pass the bound by
        // the length of one row.
        if (to && out.size() >= kWriteOutAt) {
            to(out);
            out.resize(0);
        }
    }
}

void writeTable(const QList<ValueRow> &rows, bool zeroBased, QByteArray &out, int columns,
                const std::function<void(const QByteArray &)> &to)
{
    // Outside the lambda, because the line points into it until the next ask; within it the text
    // would be gone on return.
    QByteArray values;
    const auto lineAt = [&](int i, TableLine &line) {
        const ValueRow &r = rows.at(i);
        line.variable = &r.variable;
        line.station = r.station;
        line.status = r.status;
        line.trend = r.trend;
        values.resize(0);
        appendValueTexts(values, r.values);
        line.values = values.constData();
        line.valuesLength = values.size();
    };
    writeTable(rows.size(), lineAt, zeroBased, out, columns, to);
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
    // The widths follow the heading above; a negative one aligns to the left. A change to either
    // needs the same change to the other.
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
    // Keyed anew by the number shown, as a QMap runs in the order of its keys.
    for (auto it = stations.constBegin(); it != stations.constEnd(); ++it)
        shown.insert(unit_zero::shown(it.key()), it.value());
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
        out += line(QString::number(it.key()), it.value());
    // With a single station the sum would only repeat its line.
    if (stations.size() > 1)
        out += line(QStringLiteral("all"), total(stations));
    return out;
}

QString renderPlan(const QList<PlannedBlock> &blocks, int baud, int bitsPerChar, int silenceUs, bool zeroBased)
{
    QString out =
        QStringLiteral("block  area  start  length  modbus      station  request bytes  reply bytes  wire ms  request\n");
    // Only bytes and silences are counted; time a station takes beyond the silence before it
    // answers is not in the sum.
    double totalUs = 0;
    int i = 0;
    bool exact = false;
    for (const PlannedBlock &b : blocks) {
        // Starting with 1e6 makes the whole sum floating point. A request of 8 bytes and a reply
        // of 25 at 11 bits and 9600 baud take 37812.5 us; two silences of 4000 us make it 45.81
        // ms.
        const double bytesUs = 1e6 * (b.request.size() + b.replyLength) * bitsPerChar / baud;
        // Silence before the request and before the reply.
        const double us = bytesUs + 2.0 * silenceUs;
        totalUs += us;
        // Each arg fills the lowest place number left, so the calls have to stay in the order of
        // the columns. modbusText is given the start plus 1, while the start column shows the
        // address as the block holds it.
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
