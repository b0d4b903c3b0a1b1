/*
 * Parses variables from tag lines and -v options, checks that each fits its area, and keeps names
 * made from addresses apart. Parsing is split around the format: parseLocation settles the default
 * format, an explicit one may replace it, then locate resolves a Modbus reference, whose range
 * depends on the words per value, and checkFormatForArea has the last word. Register maps come
 * through parseTagFields too, so its rules and messages serve both. makeAddressNamesUnique
 * compares the variables with each other and so needs the complete list.
 */
#include "cli/variables.h"

#include "address/areas.h"
#include "address/modbus_address.h"
#include "protocol/stations.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

namespace host {

namespace {

// No variable counts more values than the largest area holds elements.
constexpr int kMostValues = qx768::largestAreaElementCount();

// `out` changes on success alone, so a caller's preset such as -1 for the station survives a text
// that is not a number in range.
bool toInt(const QString &text, int low, int high, int &out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

bool checkFormatForArea(const Variable &v, QString &error)
{
    const bool bits = qx768::isBitArea(v.area);
    // Works both ways: a bit area takes nothing but bit, and a word area takes anything but bit.
    // The range check comes after it because elements() depends on the format.
    if (bits != (v.format.kind == Kind::Bit)) {
        error = bits ? QStringLiteral("area %1 holds bits: use the format bit").arg(v.area)
                     : QStringLiteral("area %1 holds words: bit is not a word format").arg(v.area);
        return false;
    }
    return checkAreaRange(v.area, v.address, v.elements(), error);
}

// Fills `v` field by field, so after a failure it is partly set and must be dropped. The format
// set at the end is a default that a format field may replace.
bool parseAreaAddressCount(const QString &area, const QString &address, const QString &count, Variable &v,
                           QString &error)
{
    if (!toInt(area, 0, kAreaCount - 1, v.area)) {
        error = QStringLiteral("area must be 0 to 9 or a Modbus table (coil, di, ir, hr), not '%1'").arg(area);
        return false;
    }
    if (!toInt(address, 1, 65536, v.address)) {
        error = QStringLiteral("address must be 1 to 65536 (one-based), not '%1'").arg(address);
        return false;
    }
    if (!toInt(count, 1, kMostValues, v.count)) {
        error = QStringLiteral("count must be 1 to %1, not '%2'").arg(kMostValues).arg(count);
        return false;
    }
    v.format = defaultFormat(v.area);
    return true;
}

// The location after the format is known: a Modbus table's reference range
// depends on the words a value takes.
bool locate(const QString &area, const QString &address, const QString &count, bool zeroBased, Variable &v,
            QString &error)
{
    ModbusTable table;
    if (!tableFromName(area, table))
        return true; // an area code, located already
    // For a table, parseLocation has not looked at the count, so it is checked here for the first
    // time.
    if (!toInt(count, 1, kMostValues, v.count)) {
        error = QStringLiteral("count must be 1 to %1, not '%2'").arg(kMostValues).arg(count);
        return false;
    }
    AreaRange range;
    if (!parseModbusRange(area, address, count, v.format.wordsPerValue(), zeroBased, range, error))
        return false;
    v.area = range.area;
    v.address = range.address;
    // Remembered so that names and exported maps show the table and reference again instead of the
    // area code.
    v.modbusForm = true;
    return true;
}

// Area code or Modbus table first: the default format follows the table.
bool parseLocation(const QString &area, const QString &address, const QString &count, Variable &v, QString &error)
{
    ModbusTable table;
    if (!tableFromName(area, table))
        return parseAreaAddressCount(area, address, count, v, error);
    const bool bits = table == ModbusTable::Coils || table == ModbusTable::DiscreteInputs;
    // The area is not known yet for a table, so the default comes from the table's kind and not
    // from defaultFormat. Area and address stay unset until locate.
    v.format = ValueFormat{};
    v.format.kind = bits ? Kind::Bit : Kind::U16;
    return true;
}

} // namespace

bool checkAreaRange(int area, int address, int elements, QString &error)
{
    const qx768::AreaInfo &a = areaInfo(area);
    // Compares the last element, in a wider type so that the sum cannot overflow. In an area of
    // 100, address 99 with 4 elements ends at 102 and fails, while 97 ends at 100 and passes.
    if (address + static_cast<long long>(elements) - 1 <= a.elements)
        return true;
    const QString unit = areaUnit(area);
    error = QStringLiteral("area %1 (%2 from %3) holds %4 %5, addresses 1 to %4: ")
                .arg(area)
                .arg(modbusTableName(a.table))
                .arg(a.offset)
                .arg(a.elements)
                .arg(unit);
    // Names the address when it is itself outside or is the one element asked for; otherwise the
    // start is inside and the message gives the end, 102 in the case of 99 with 4.
    error += elements == 1 || address > a.elements
                 ? QStringLiteral("%1 lies beyond it").arg(address)
                 : QStringLiteral("%1 %2 from %3 end at %4").arg(elements).arg(unit).arg(address).arg(address + elements - 1);
    return false;
}

Variable Variable::value(int k, bool zeroBased) const
{
    Variable v = *this;
    // Steps by the words of a value: with two words each, value 2 of a variable at 100 lies at
    // 104.
    v.address = address + k * format.wordsPerValue();
    v.count = 1;
    ModbusTable table;
    // The plain address serves as the index in a name unless the Modbus form replaces it with the
    // reference, so Level[100] carries the number a user of that form would type.
    qint64 reference = v.address;
    if (modbusForm)
        areaToModbus(v.area, v.address, zeroBased, table, reference);
    if (!namedByAddress)
        v.name = QStringLiteral("%1[%2]").arg(name).arg(reference);
    else if (modbusForm)
        v.name = QStringLiteral("%1:%2").arg(tableName(table)).arg(reference);
    else
        v.name = QStringLiteral("%1:%2").arg(v.area).arg(v.address);
    // A name made from an address is rebuilt above from nothing, so the suffix given by
    // makeAddressNamesUnique has to be put on again for each value.
    if (namedByAddress && nameCarriesFormat)
        v.name += QLatin1Char(':') + format.name();
    return v;
}

void makeAddressNamesUnique(QList<Variable> &variables, bool zeroBased)
{
    // The station is part of the key, so one address at two stations is no clash. A variable of
    // several values enters each value's name, since those are the names its rows bear.
    auto rowNames = [zeroBased](const Variable &v) {
        QStringList names;
        for (int k = 0; k < v.count; ++k)
            names << QStringLiteral("%1@%2").arg(v.count == 1 ? v.name : v.value(k, zeroBased).name).arg(v.station);
        return names;
    };
    // Only the row names of variables named by their address can change, so
    // only they are counted: a tag file's names are not held twice.
    QHash<QString, int> seen;
    for (const Variable &v : qAsConst(variables))
        if (v.namedByAddress)
            for (const QString &name : rowNames(v))
                seen.insert(name, 0);
    if (seen.isEmpty())
        return;
    // Counts over the whole list, so a tag that happens to bear an address-like name clashes too.
    // Names not entered above are passed over.
    for (const Variable &v : qAsConst(variables))
        for (const QString &name : rowNames(v)) {
            const auto it = seen.find(name);
            if (it != seen.end())
                ++*it;
        }
    for (int i = 0; i < variables.size(); ++i) {
        const Variable &v = variables.at(i);
        if (!v.namedByAddress)
            continue;
        // The counts were complete before the first renaming, so both sides of a clash get a
        // suffix whatever their order: hr:100 read as u16 and as f32 becomes hr:100:u16 and
        // hr:100:f32.
        bool carries = false;
        for (const QString &name : rowNames(v))
            carries = carries || seen.value(name) > 1;
        if (carries) {
            Variable &w = variables[i];
            // The flag makes value() repeat the suffix in the names of single values.
            w.nameCarriesFormat = true;
            w.name += QLatin1Char(':') + w.format.name();
        }
    }
}

ValueFormat defaultFormat(int area)
{
    ValueFormat f;
    f.kind = qx768::isBitArea(area) ? Kind::Bit : Kind::U16;
    return f;
}

bool parseTagFields(const QStringList &fields, bool zeroBased, Variable &v, QString &error)
{
    // The columns for the systems beyond the display come last, in either order.
    QStringList rest = fields;
    // Takes each of the two at most once and leaves the four required fields alone. `v` must come
    // in fresh: with writable or a unit already set, that field is not taken and ends up being
    // parsed as a format.
    for (int k = 0; k < 2 && rest.size() > 4; ++k) {
        if (rest.last().compare(QLatin1String("writable"), Qt::CaseInsensitive) == 0 && !v.writable)
            v.writable = true;
        else if (rest.last().startsWith(QLatin1String("unit=")) && v.unit.isEmpty() && rest.last().size() > 5)
            v.unit = rest.last().mid(5);
        else
            break;
        rest.removeLast();
    }
    if (rest.size() < 4 || rest.size() > 6) {
        error = QStringLiteral("expected: name area address count [station] [format] [unit=TEXT] [writable]");
        return false;
    }
    v.name = rest.at(0);
    if (!parseLocation(rest.at(1), rest.at(2), rest.at(3), v, error))
        return false;
    for (int i = 4; i < rest.size(); ++i) {
        const QString &field = rest.at(i);
        int station = -1;
        // A number in the station range is tried first, and in the fifth field alone. Whatever
        // fails there must be a format, hence a message that names both.
        if (i == 4 && toInt(field, qx768::kBroadcastStation, qx768::kLastStation, station)) {
            v.station = station;
        } else if (!parseFormat(field, v.format)) {
            error = QStringLiteral("'%1' is neither a station (%2 to %3) nor a format")
                        .arg(field)
                        .arg(qx768::kBroadcastStation)
                        .arg(qx768::kLastStation);
            return false;
        }
    }
    // locate must run first: for a table it sets the area and address that the check reads.
    return locate(rest.at(1), rest.at(2), rest.at(3), zeroBased, v, error) && checkFormatForArea(v, error);
}

bool readTagFile(const QString &path, bool zeroBased, QList<Variable> &variables, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    int number = 0;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++number;
        // A # ends the line's content wherever it stands, even inside a field.
        const QString content = line.left(line.indexOf(QLatin1Char('#')) < 0 ? line.size()
                                                                             : line.indexOf(QLatin1Char('#')))
                                    .trimmed();
        if (content.isEmpty())
            continue;
        Variable v;
        QString message;
        // Splitting at white space works because the line was trimmed, so no empty first field
        // arises; it also means a unit cannot contain a space.
        if (!parseTagFields(content.split(spaces), zeroBased, v, message)) {
            error = QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(message);
            return false;
        }
        // Goes straight into the caller's list, so when a later line fails, the variables before
        // it are already there.
        variables.append(v);
    }
    return true;
}

bool parseVariableOption(const QString &option, bool zeroBased, Variable &v, QString &error)
{
    // area:address:count[@station][:format], or table:reference:count...
    QStringList parts = option.split(QLatin1Char(':'));
    if (parts.size() < 3 || parts.size() > 4) {
        error = QStringLiteral("-v %1: expected area:address:count[@station][:format] or "
                               "table:reference:count[@station][:format]")
                    .arg(option);
        return false;
    }
    QString count = parts.at(2);
    int station = -1;
    const int at = count.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        // The station hangs on the count: 10@3 is split into count 10 and station 3. Without an @
        // it stays -1, for none given.
        if (!toInt(count.mid(at + 1), qx768::kBroadcastStation, qx768::kLastStation, station)) {
            error = QStringLiteral("-v %1: station must be %2 to %3")
                        .arg(option)
                        .arg(qx768::kBroadcastStation)
                        .arg(qx768::kLastStation);
            return false;
        }
        count = count.left(at);
    }
    QString message;
    if (!parseLocation(parts.at(0), parts.at(1), count, v, message)) {
        error = QStringLiteral("-v %1: %2").arg(option, message);
        return false;
    }
    v.station = station;
    if (parts.size() == 4 && !parseFormat(parts.at(3), v.format)) {
        error = QStringLiteral("-v %1: unknown format '%2'").arg(option, parts.at(3));
        return false;
    }
    if (!locate(parts.at(0), parts.at(1), count, zeroBased, v, message) || !checkFormatForArea(v, message)) {
        error = QStringLiteral("-v %1: %2").arg(option, message);
        return false;
    }
    // Named as typed: the area form, or the Modbus form in its usual case.
    ModbusTable table;
    // The area form is rebuilt from the parsed numbers, so 3:0100 is named 3:100. The Modbus form
    // keeps the reference as text, so the bit in 10.3 stays in the name.
    v.name = tableFromName(parts.at(0), table) ? QStringLiteral("%1:%2").arg(tableName(table), parts.at(1).trimmed())
                                               : QStringLiteral("%1:%2").arg(v.area).arg(v.address);
    v.namedByAddress = true;
    return true;
}

} // namespace host
