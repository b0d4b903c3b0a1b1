/*
 * Turns a CSV register map into variables, turns variables back into such a text, and converts
 * values between raw and engineering units. Reading runs from the file's bytes through splitCsv to
 * readHeader and then readRow for each data row, which rebuilds the fields of a tag line so that
 * parseTagFields applies its own location rules. Faults of header and rows gather in one list, and
 * the caller's variables grow when that list stays empty. Scale, offset and description travel in
 * the MapData that a variable points to; the conversions ask isScaled first and hand unscaled
 * variables to the plain formatting and encoding.
 */
#include "cli/register_map.h"

#include "address/modbus_address.h"
#include "protocol/stations.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSaveFile>

#include <cmath>

namespace host {

namespace {

// The header check, the error texts and the exported header share this list. registerMapText fills
// its cells by position, so a column moved or added here has to move there too; reading goes by
// name and does not depend on the order.
const char *const kColumns[] = {"name",   "station", "table", "reference", "area",     "address",   "count", "type",
                                "order",  "mask",    "scale", "offset",    "unit",     "writable", "description"};

QString columnList()
{
    QStringList names;
    for (const char *c : kColumns)
        names << QString::fromLatin1(c);
    return names.join(QStringLiteral(", "));
}

// One row's faults, each named with its column.
class RowFaults {
public:
    // Keeps references to the path and the list, so both must outlive it. The list collects the
    // whole file's faults, while `count` covers this row alone, which is what any() answers for.
    RowFaults(const QString &path, int line, QStringList &into) : file(path), number(line), out(into) {}
    // `column` null: a fault of the row as a whole.
    void add(const char *column, const QString &message)
    {
        // The message can quote text from the file, so it is filled in last or together with the
        // column: a %1 inside it is then not taken for a placeholder.
        out << (column != nullptr ? QStringLiteral("%1:%2: column '%3': %4").arg(file).arg(number).arg(QLatin1String(column), message)
                                  : QStringLiteral("%1:%2: %3").arg(file).arg(number).arg(message));
        ++count;
    }
    bool any() const { return count > 0; }

private:
    const QString &file;
    int number;
    QStringList &out;
    int count = 0;
};

// The fields of a row by column name.
class Row {
public:
    // Holds references to the header's columns and the record's fields; readRegisterMap makes it
    // as a temporary that lives for one readRow call.
    Row(const QHash<QString, int> &columns, const QStringList &fields) : at(columns), values(fields) {}
    QString operator[](const char *column) const
    {
        // A column absent from the header, a row that ends early and an empty cell all read as an
        // empty string. With five columns and a row of three fields, index 4 lies past the end and
        // gives "".
        const int i = at.value(QLatin1String(column), -1);
        return i >= 0 && i < values.size() ? values.at(i).trimmed() : QString();
    }
    // The field as written, its spaces kept (a description).
    QString untrimmed(const char *column) const
    {
        const int i = at.value(QLatin1String(column), -1);
        return i >= 0 && i < values.size() ? values.at(i) : QString();
    }

private:
    const QHash<QString, int> &at;
    const QStringList &values;
};

// A map row that says nothing beyond the defaults shares one MapData.
const QExplicitlySharedDataPointer<MapData> &plainMapData()
{
    // The explicitly shared pointer does not copy on write: changing a value through one
    // variable's map would change it for each variable that shares this object.
    static const QExplicitlySharedDataPointer<MapData> plain(new MapData);
    return plain;
}

// Bits, unlike Bit, passes: a masked part of a register is a number and may be scaled.
bool takesScale(Kind kind)
{
    return kind != Kind::Bit && kind != Kind::Hex && kind != Kind::Str;
}

bool parseNumber(const QString &text, double &out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The result says whether the text was understood; the answer itself goes to `out`. An empty cell
// counts as no.
bool parseWritable(const QString &text, bool &out)
{
    static const char *const yes[] = {"yes", "y", "true", "1"};
    static const char *const no[] = {"", "no", "n", "false", "0"};
    for (const char *y : yes)
        if (text.compare(QLatin1String(y), Qt::CaseInsensitive) == 0)
            return out = true;
    for (const char *n : no)
        if (text.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            out = false;
            return true;
        }
    return false;
}

// The format text of type, order and mask: "u32-cdab", "bits-0x0F00".
bool rowFormat(const Row &row, bool bitAddress, RowFaults &faults, QString &format)
{
    // An empty `format` on return means the default format of the area. False comes back where no
    // format can be built; lesser faults are recorded and the work goes on, so one pass can report
    // several. readRow asks any() afterwards, so a true result alone does not mean a clean row.
    const QString type = row["type"].toLower();
    const QString order = row["order"].toLower();
    const QString mask = row["mask"];
    ValueFormat f;
    if (type.isEmpty() || type == QLatin1String("bits")) {
        // abcd is let through because it is the default and changes nothing for a single register.
        if (!order.isEmpty() && order != QLatin1String("abcd"))
            faults.add("order", QStringLiteral("'%1': a value of one register has no word order").arg(order));
        if (type.isEmpty() && !mask.isEmpty())
            faults.add("mask", QStringLiteral("a mask goes with the type bits"));
        if (type.isEmpty())
            return true;
        if (bitAddress) {
            faults.add("mask", QStringLiteral("a bit address (REFERENCE.BIT) names its bit: no mask besides"));
            return false;
        }
        if (!parseFormat(QStringLiteral("bits-") + mask, f)) {
            faults.add("mask", mask.isEmpty() ? QStringLiteral("the type bits needs a mask (0x0F00)")
                                              : QStringLiteral("'%1' is not a mask of 16 bits (0x0001 to 0xFFFF)").arg(mask));
            return false;
        }
        format = f.name();
        return true;
    }
    if (bitAddress) {
        faults.add("type", QStringLiteral("a bit address (REFERENCE.BIT) takes no type: its value is the bit"));
        return false;
    }
    // A dash means the type brings its own order or mask, which have their own columns here:
    // u32-cdab in the type column is refused, u32 with cdab in the order column is the way to
    // write it.
    if (!parseFormat(type, f) || type.contains(QLatin1Char('-'))) {
        faults.add("type", QStringLiteral("'%1' is not a type (bit, u16, i16, hex, i32, u32, f32, i64, u64, f64, "
                                          "bcd16, bcd32, strN, bits)")
                               .arg(row["type"]));
        return false;
    }
    if (!mask.isEmpty())
        faults.add("mask", QStringLiteral("a mask goes with the type bits"));
    WordOrder o = WordOrder::Abcd;
    if (!order.isEmpty() && (!parseOrder(order, o) || !takesOrder(f.kind, o))) {
        faults.add("order", QStringLiteral("'%1' is not an order of %2 (%3)")
                                .arg(row["order"], type,
                                     f.kind == Kind::Str         ? QStringLiteral("abcd or badc")
                                     : f.wordsPerValue() == 1 ? QStringLiteral("one register has none")
                                                              : QStringLiteral("abcd, cdab, badc or dcba")));
        return false;
    }
    // Without an order cell, `o` is still Abcd. Type and order leave as one token because a tag
    // line has a single field for both.
    f.order = o;
    format = f.name();
    return true;
}

// Works in two stages: the cells are checked one by one with faults named by column, then the
// location goes through parseTagFields. On false, `v` may be partly filled and the caller drops
// it.
bool readRow(const Row &row, bool zeroBased, RowFaults &faults, Variable &v)
{
    const QString name = row["name"];
    if (name.isEmpty())
        faults.add("name", QStringLiteral("every row needs a name"));
    const QString station = row["station"];
    bool ok = true;
    if (!station.isEmpty()) {
        const int s = station.toInt(&ok);
        // An empty station is not checked and not passed on, so the variable keeps its default.
        if (!ok || s < qx768::kBroadcastStation || s > qx768::kLastStation)
            faults.add("station", QStringLiteral("'%1' is not a station (%2 to %3)")
                                      .arg(station)
                                      .arg(qx768::kBroadcastStation)
                                      .arg(qx768::kLastStation));
    }
    // One filled cell of a pair is enough to choose that form; the missing partner is reported
    // below.
    const bool byTable = !row["table"].isEmpty() || !row["reference"].isEmpty();
    const bool byArea = !row["area"].isEmpty() || !row["address"].isEmpty();
    const char *where = byTable ? "reference" : "address";
    if (byTable && byArea) {
        faults.add("area", QStringLiteral("give table and reference, or area and address, not both"));
        return false;
    }
    const QString place = byTable ? row["table"] : row["area"];
    const QString address = byTable ? row["reference"] : row["address"];
    if (place.isEmpty() || address.isEmpty()) {
        // Names the column to blame. With all four cells empty it is table; with an address but no
        // area it is area; with a table but no reference it is reference.
        faults.add(place.isEmpty() ? (byTable || !byArea ? "table" : "area") : where,
                   QStringLiteral("every row needs a table and a reference (or an area and an address)"));
        return false;
    }
    QString format;
    // A dot in the location marks a single bit, as in 10.3, and rules out a type or mask of its
    // own.
    if (!rowFormat(row, address.contains(QLatin1Char('.')), faults, format))
        return false;
    double scale = 1;
    double offset = 0;
    // Zero is refused because encodeEngineering divides by the scale.
    if (!row["scale"].isEmpty() && (!parseNumber(row["scale"], scale) || scale == 0))
        faults.add("scale", QStringLiteral("'%1' is not a number other than 0").arg(row["scale"]));
    if (!row["offset"].isEmpty() && !parseNumber(row["offset"], offset))
        faults.add("offset", QStringLiteral("'%1' is not a number").arg(row["offset"]));
    bool writable = false;
    if (!parseWritable(row["writable"], writable))
        faults.add("writable", QStringLiteral("'%1' is not yes or no").arg(row["writable"]));
    // The checks above record faults without returning, so a row with a bad station and a bad
    // scale reports both. Stopping here keeps the parse below from meeting a cell already
    // reported.
    if (faults.any())
        return false;
    // The location, type and count as a tag line has them: one reader of
    // tables, references and their ranges.
    const QString count = row["count"].isEmpty() ? QStringLiteral("1") : row["count"];
    // The x fills the name's place in the tag line and is replaced by the row's name further down.
    // Station must come before format, since parseTagFields accepts a station in the fifth place
    // alone: x hr 100 2 5 u32-cdab.
    QStringList fields{QStringLiteral("x"), place, address, count};
    if (!station.isEmpty())
        fields << station;
    if (!format.isEmpty())
        fields << format;
    QString message;
    if (!parseTagFields(fields, zeroBased, v, message)) {
        // The column is chosen by the first word of the message, so the texts in variables.cpp
        // matter: one that starts with "count" goes to count, one with "area" goes to area if the
        // row uses the area form, and the rest go to the reference or address.
        const bool aboutCount = message.startsWith(QLatin1String("count"));
        faults.add(aboutCount ? "count" : message.startsWith(QLatin1String("area")) && !byTable ? "area" : where, message);
        return false;
    }
    // Has to wait for the parse: with an empty type the kind follows from the table, so a scale of
    // 0.1 on a coil row shows up as wrong only now, when the format has become bit.
    if ((scale != 1 || offset != 0) && !takesScale(v.format.kind)) {
        faults.add(scale != 1 ? "scale" : "offset", QStringLiteral("a %1 value takes no scale or offset").arg(v.format.name()));
        return false;
    }
    v.name = name;
    v.writable = writable;
    v.unit = row["unit"];
    const QString description = row.untrimmed("description");
    // Either branch sets a map, so a variable read from a row has a non-null one even if it has
    // neither scale nor description. A row with any of the three gets a MapData of its own, which
    // its pointer owns.
    if (scale == 1 && offset == 0 && description.isEmpty()) {
        v.map = plainMapData();
    } else {
        v.map = new MapData;
        v.map->scale = scale;
        v.map->offset = offset;
        v.map->description = description;
    }
    return true;
}

// The header's columns by name; false (and said) for a column that is not
// one of a map's, or one named twice.
bool readHeader(const QString &path, const CsvRecord &header, QHash<QString, int> &columns, QStringList &faults)
{
    // Success is judged by whether the list grew, so one call reports each bad column and also a
    // missing name or location.
    const int before = faults.size();
    for (int i = 0; i < header.fields.size(); ++i) {
        const QString name = header.fields.at(i).trimmed().toLower();
        bool known = false;
        for (const char *c : kColumns)
            known = known || name == QLatin1String(c);
        // An empty header cell matches no column and is a fault too, so a header line ending in a
        // comma is refused.
        if (!known)
            faults << QStringLiteral("%1:%2: column '%3': not a column of a register map (%4)")
                          .arg(path)
                          .arg(header.line)
                          .arg(header.fields.at(i).trimmed(), columnList());
        else if (columns.contains(name))
            faults << QStringLiteral("%1:%2: column '%3': named twice").arg(path).arg(header.line).arg(name);
        else
            columns.insert(name, i);
    }
    // One complete pair is enough. Both may be present, as in an exported map, and then each row
    // picks its form by the cells it fills.
    const bool located = (columns.contains(QStringLiteral("table")) && columns.contains(QStringLiteral("reference"))) ||
                         (columns.contains(QStringLiteral("area")) && columns.contains(QStringLiteral("address")));
    if (!columns.contains(QStringLiteral("name")))
        faults << QStringLiteral("%1:%2: column 'name': the header needs it").arg(path).arg(header.line);
    if (!located)
        faults << QStringLiteral("%1:%2: column 'reference': the header needs table and reference, or area and address")
                      .arg(path)
                      .arg(header.line);
    return faults.size() == before;
}

bool skipped(const CsvRecord &r)
{
    // A record whose fields are all blank, such as ",,", is skipped. Otherwise the first field
    // decides, even when it is empty: ",#x" is data, not a comment.
    for (const QString &f : r.fields)
        if (!f.trimmed().isEmpty())
            return !r.firstQuoted && r.fields.first().trimmed().startsWith(QLatin1Char('#'));
    return true;
}

QString numberText(double v)
{
    // The shortest digits that read back as the same double, so a scale of 0.1 is written as 0.1
    // and loses nothing when the map is read again.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// "u32" of "u32-cdab": the type without its order.
QString typeName(const ValueFormat &f)
{
    // The name of a bits format carries its mask, which has a column of its own, so the bare word
    // is returned.
    if (f.kind == Kind::Bits)
        return QStringLiteral("bits");
    ValueFormat plain = f;
    plain.order = WordOrder::Abcd;
    return plain.name();
}

} // namespace

// Goes through the text once, character by character, with `quoted`, `wasQuoted` and `any` as its
// state. Records are appended as they end, so after a failure the list still holds those before
// the fault.
bool splitCsv(const QByteArray &bytes, QList<CsvRecord> &records, QString &error)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // the byte order mark spreadsheets write
    CsvRecord record;
    QString field;
    int line = 1;
    record.line = 1;
    bool quoted = false;      // inside a quoted field
    bool wasQuoted = false;   // the field was quoted and its closing quote seen
    bool any = false;         // the record has a character or a separator
    // firstQuoted has to be taken when the first field closes, because wasQuoted is cleared for
    // the next one.
    const auto endField = [&] {
        if (record.fields.isEmpty())
            record.firstQuoted = wasQuoted;
        record.fields << field;
        field.clear();
        wasQuoted = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one and both are consumed: "a""b" gives a"b. A single
                // one closes the field.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                // Counting the \n alone makes a \r\n inside quotes one line.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            endField();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // A \r\n pair ends one record, not two; a lone \r ends a record as well.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            // An empty line gives no record at all. A line of spaces does give one, and skipped
            // drops it later.
            if (any || !field.isEmpty() || wasQuoted) {
                endField();
                records << record;
            }
            record = CsvRecord{};
            any = false;
            wasQuoted = false;
            record.line = ++line;
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty() && !wasQuoted) {
            field.clear(); // spaces before an opening quote are no part of it
            quoted = true;
            any = true;
        } else if (wasQuoted && c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
            error = QStringLiteral("%1: '%2' after a field's closing quote (a quote inside a quoted field is doubled)")
                        .arg(line)
                        .arg(c);
            return false;
        } else if (!wasQuoted) {
            // A quote in the middle of an unquoted field lands here as plain text, so 5" stays 5".
            // Spaces and tabs after a closing quote match no branch and are dropped.
            field += c;
            any = true;
        }
    }
    if (quoted) {
        // Gives the line where the record starts: the open quote has swallowed the rest of the
        // text, so the current line would be its end.
        error = QStringLiteral("%1: a quoted field is not closed").arg(record.line);
        return false;
    }
    // The last record may lack a line break at its end.
    if (any || !field.isEmpty() || wasQuoted) {
        endField();
        records << record;
    }
    return true;
}

QString csvField(const QString &text)
{
    // Without the quotes a name such as #1 pump in the first column would read back as a comment;
    // with them firstQuoted keeps the row.
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       text.startsWith(QLatin1Char('#')) ||
                       (!text.isEmpty() && (text.at(0).isSpace() || text.at(text.size() - 1).isSpace()));
    if (!quote)
        return text;
    QString out = text;
    // Quotes inside are doubled before the outer pair goes on: 5" valve becomes "5"" valve", which
    // splitCsv turns back.
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool readRegisterMap(const QString &path, bool zeroBased, QList<Variable> &variables, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return false;
    }
    QList<CsvRecord> records;
    QString message;
    if (!splitCsv(file.readAll(), records, message)) {
        error = QStringLiteral("%1:%2").arg(path, message);
        return false;
    }
    // Comments and blank lines may stand before the header: the first record that is not skipped
    // is taken as such.
    int first = 0;
    while (first < records.size() && skipped(records.at(first)))
        ++first;
    if (first == records.size()) {
        error = QStringLiteral("%1: no header row (%2)").arg(path, columnList());
        return false;
    }
    QStringList faults;
    QHash<QString, int> columns;
    // Rows are looked up through the columns, so a faulty header ends the reading before any row
    // is judged.
    if (!readHeader(path, records.at(first), columns, faults)) {
        error = faults.join(QLatin1Char('\n'));
        return false;
    }
    // Rows collect here first and reach the caller's list at the very end, so a fault in the last
    // row leaves `variables` as it was.
    QList<Variable> read;
    for (int i = first + 1; i < records.size(); ++i) {
        const CsvRecord &r = records.at(i);
        if (skipped(r))
            continue;
        RowFaults rowFaults(path, r.line, faults);
        // More fields than columns, as an unquoted comma in a description produces, means the
        // cells may have shifted, so the row is not read further. Fewer are accepted and the
        // missing ones read as empty.
        if (r.fields.size() > records.at(first).fields.size()) {
            rowFaults.add(nullptr, QStringLiteral("%1 fields, the header names %2 columns")
                                           .arg(r.fields.size())
                                           .arg(records.at(first).fields.size()));
            continue;
        }
        Variable v;
        if (readRow(Row(columns, r.fields), zeroBased, rowFaults, v))
            read << v;
    }
    if (!faults.isEmpty()) {
        error = faults.join(QLatin1Char('\n'));
        return false;
    }
    // Appends, so variables already in the list stay.
    variables += read;
    return true;
}

QByteArray registerMapText(const QList<Variable> &variables, bool zeroBased)
{
    QStringList header;
    for (const char *c : kColumns)
        header << QString::fromLatin1(c);
    QString out = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const Variable &v : variables) {
        ModbusTable table;
        qint64 reference = 0;
        // A variable given by table and reference is written that way when areaToModbus finds one,
        // else by area and address. One pair stays empty in each row because readRow refuses both.
        // The numbering must match the zeroBased used when the map is read back.
        const bool modbus = v.modbusForm && areaToModbus(v.area, v.address, zeroBased, table, reference);
        const MapData *map = v.map.data();
        // Must follow kColumns cell by cell; nothing checks it. Defaults are left empty, and a
        // negative station, which means none was given, is one of them.
        const QStringList fields{
            csvField(v.name),
            v.station >= 0 ? QString::number(v.station) : QString(),
            modbus ? tableName(table) : QString(),
            modbus ? QString::number(reference) : QString(),
            modbus ? QString() : QString::number(v.area),
            modbus ? QString() : QString::number(v.address),
            QString::number(v.count),
            typeName(v.format),
            v.format.order != WordOrder::Abcd ? orderName(v.format.order) : QString(),
            v.format.kind == Kind::Bits ? v.format.name().mid(5) : QString(), // "0x0F00" of "bits-0x0F00"
            map != nullptr && map->scale != 1 ? numberText(map->scale) : QString(),
            map != nullptr && map->offset != 0 ? numberText(map->offset) : QString(),
            csvField(v.unit),
            v.writable ? QStringLiteral("yes") : QString(),
            map != nullptr ? csvField(map->description) : QString(),
        };
        out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

bool writeRegisterMap(const QString &path, const QList<Variable> &variables, bool zeroBased, QString &error)
{
    QSaveFile file(path);
    // The order matters: QSaveFile writes to a temporary file and replaces the target at commit,
    // so a failure at an earlier step leaves an existing map untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(registerMapText(variables, zeroBased)) < 0 || !file.commit()) {
        error = QStringLiteral("--export-map %1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool isScaled(const Variable &v)
{
    // A variable without a map counts as unscaled, so the callers may use v.map freely once this
    // has returned true.
    return v.map && (v.map->scale != 1 || v.map->offset != 0);
}

QStringList engineeringValues(const Variable &v, const QByteArray &bytes)
{
    QStringList texts = formatValues(v.format, bytes, v.count);
    if (!isScaled(v))
        return texts;
    for (QString &t : texts) {
        const double raw = valueNumber(v.format, t);
        // A text that gives no number stays as formatValues wrote it.
        if (std::isnan(raw))
            continue;
        // With scale 0.1 and offset -40, a raw 250 shows as -15. The comparison with zero below
        // turns a negative zero into a plain 0.
        const double x = raw * v.map->scale + v.map->offset;
        // Fifteen digits: 1234 x 0.1 shows as 123.4, not as the double's
        // 123.40000000000001.
        t = QString::number(x == 0 ? 0.0 : x, 'g', 15);
    }
    return texts;
}

bool encodeEngineering(const Variable &v, const QStringList &texts, QByteArray &bytes, QString &error)
{
    if (!isScaled(v))
        return encodeValues(v.format, texts, bytes, error);
    QStringList raws;
    for (const QString &text : texts) {
        double x = 0;
        if (!parseNumber(text.trimmed(), x)) {
            error = QStringLiteral("'%1' is not a number").arg(text.trimmed());
            return false;
        }
        // Undoes engineeringValues: with scale 0.1 and offset -40, -15 gives 25 / 0.1, and
        // rounding to 250 removes the small error of 0.1 as a double.
        const double raw = (x - v.map->offset) / v.map->scale;
        double low = 0;
        double high = 0;
        // A format without an integer range is not rounded; seventeen digits carry the double
        // through the text unchanged.
        if (!integerRange(v.format, low, high)) {
            raws << QString::number(raw, 'g', 17);
            continue;
        }
        const double rounded = std::round(raw);
        // Checked before the casts below, whose result is undefined for a value that does not fit.
        // Written as a negation so that NaN is refused as well.
        if (!(rounded >= low && rounded <= high)) {
            error = QStringLiteral("%1%2 is raw %3 (scale %4, offset %5): beyond %6's %7 to %8")
                        .arg(text.trimmed(), v.unit.isEmpty() ? QString() : QLatin1Char(' ') + v.unit)
                        .arg(numberText(rounded), numberText(v.map->scale), numberText(v.map->offset), v.format.name(),
                             numberText(low), numberText(high));
            return false;
        }
        // Whole digits without point or exponent. Values from zero up go through quint64 because
        // the upper half of the u64 range does not fit a qint64.
        raws << (rounded < 0 ? QString::number(static_cast<qint64>(rounded)) : QString::number(static_cast<quint64>(rounded)));
    }
    return encodeValues(v.format, raws, bytes, error);
}

void appendEngineeringJson(const Variable &v, const QStringList &texts, const QByteArray &bytes, QByteArray &out)
{
    ValueFormat engineering;
    engineering.kind = Kind::F64;
    const ValueFormat &f = isScaled(v) ? engineering : v.format;
    // Texts that are passed in must already be in engineering units: they are written without
    // scaling, and `bytes` is then not used.
    const QStringList shown = texts.isEmpty() ? engineeringValues(v, bytes) : texts;
    for (int k = 0; k < shown.size(); ++k) {
        if (k > 0)
            out += ',';
        appendJsonValue(f, shown.at(k), out);
    }
}

void appendRawJson(const Variable &v, const QByteArray &bytes, QByteArray &out)
{
    // Counts elements, not values, in the area's default format, so a value of two registers
    // appears as two u16 numbers and a bit area as bits.
    appendJsonValues(defaultFormat(v.area), bytes, v.elements(), out);
}

} // namespace host
