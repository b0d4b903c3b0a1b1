/*
 * Converts between what a user types, a Modbus table and reference, and what the driver takes, an
 * area code and a one-based address in it. Typed text is parsed and bounded first, then matched
 * against the area table; the way back adds the area's offset again. Both directions go through
 * one base value, 0 or 1, so the same zeroBased flag must be used for a round trip to give the
 * same reference.
 */
#include "address/modbus_address.h"

#include "address/areas.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace host {

namespace {

// The one list behind the name and number lookups: the short name is what is typed and printed,
// the noun is for messages. A table without a row here would get empty texts.
const struct {
    ModbusTable table;
    const char *name;
    const char *noun;
} kTables[] = {
    {ModbusTable::Coils, "coil", "coil"},
    {ModbusTable::DiscreteInputs, "di", "discrete input"},
    {ModbusTable::InputRegisters, "ir", "input register"},
    {ModbusTable::HoldingRegisters, "hr", "holding register"},
};

// The area codes of a table in the order of their Modbus addresses.
std::vector<int> areasOf(ModbusTable table)
{
    std::vector<int> areas;
    for (int code = 0; code < kAreaCount; ++code)
        if (areaInfo(code).table == table)
            areas.push_back(code);
    // The stable sort keeps the lower code first should two areas start at the same offset.
    std::stable_sort(areas.begin(), areas.end(),
                     [](int x, int y) { return areaInfo(x).offset < areaInfo(y).offset; });
    return areas;
}

// The reference of Modbus address 0: subtract it to get an address, add it to get a reference.
qint64 base(bool zeroBased)
{
    return zeroBased ? 0 : 1;
}

} // namespace

// Matches the enumerator's own value, so the enum's numbering decides which numbers are accepted.
// On false the table is left untouched.
bool tableFromNumber(int number, ModbusTable &table)
{
    for (const auto &t : kTables)
        if (static_cast<int>(t.table) == number) {
            table = t.table;
            return true;
        }
    return false;
}

bool tableFromName(const QString &name, ModbusTable &table)
{
    for (const auto &t : kTables)
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) {
            table = t.table;
            return true;
        }
    return false;
}

QString tableName(ModbusTable table)
{
    for (const auto &t : kTables)
        if (t.table == table)
            return QString::fromLatin1(t.name);
    return QString();
}

QString tableNoun(ModbusTable table, bool plural)
{
    for (const auto &t : kTables)
        if (t.table == table)
            return QString::fromLatin1(t.noun) + (plural ? QStringLiteral("s") : QString());
    return QString();
}

bool modbusToArea(ModbusTable table, qint64 reference, qint64 count, bool zeroBased, AreaRange &range,
                  QString &error)
{
    // With 1-based references, 20001 becomes address 20000.
    const qint64 first = reference - base(zeroBased); // Modbus address
    if (count < 1) {
        error = QStringLiteral("count must be at least 1, not %1").arg(count);
        return false;
    }
    int chosen = -1;
    for (int code = 0; code < kAreaCount && chosen < 0; ++code) { // lowest code first
        const qx768::AreaInfo &a = areaInfo(code);
        // The end is checked by subtraction, so a huge count cannot overflow a sum; count <=
        // elements keeps the right side from going negative. For offset 20000 and 512 elements,
        // address 20510 with count 2 passes (510 <= 510) and with count 3 fails (510 <= 509).
        if (a.table == table && first >= a.offset && count <= a.elements && first - a.offset <= a.elements - count)
            chosen = code;
    }
    if (chosen < 0) {
        const QString asked = count == 1 ? QStringLiteral("%1 %2").arg(tableNoun(table, false)).arg(reference)
                                         : QStringLiteral("%1 %2-%3")
                                               .arg(tableNoun(table, true))
                                               .arg(reference)
                                               .arg(reference + count - 1);
        // All three texts go into one arg call, so that none is searched for the markers of
        // another.
        error = QStringLiteral("%1 %2 in no area; reachable: %3")
                    .arg(asked, count == 1 ? QStringLiteral("lies") : QStringLiteral("lie"),
                         reachableRanges(table, zeroBased));
        return false;
    }
    range.area = chosen;
    // Back to one-based: address 20510 in an area at offset 20000 is 511. The casts lose nothing,
    // since both numbers are bounded by the area's size.
    range.address = static_cast<int>(first - areaInfo(chosen).offset) + 1;
    range.count = static_cast<int>(count);
    return true;
}

bool parseModbusRange(const QString &tableText, const QString &referenceText, const QString &countText,
                      int elementsPerValue, bool zeroBased, AreaRange &range, QString &error)
{
    ModbusTable table;
    if (!tableFromName(tableText, table)) {
        error = QStringLiteral("'%1' is no Modbus table: use coil, di, ir or hr").arg(tableText);
        return false;
    }
    bool ok = false;
    const qint64 reference = referenceText.toLongLong(&ok, 10);
    // The last address, shifted like the references: for 65536 addresses, 65536 when 1-based and
    // 65535 when 0-based.
    const qint64 last = qx768::kAddressSpace - 1 + base(zeroBased);
    if (!ok || reference < base(zeroBased) || reference > last) {
        // The typed text is filled in last, so a % sequence in it cannot be taken for a marker of
        // a later arg.
        error = QStringLiteral("a %1 reference is %2 to %3, not '%4'")
                    .arg(tableNoun(table, false))
                    .arg(base(zeroBased))
                    .arg(last)
                    .arg(referenceText);
        return false;
    }
    const qint64 count = countText.toLongLong(&ok, 10);
    // Bounds the count of values before it is multiplied below, which keeps the product small.
    // Whether the elements fit is left to the area search: 3 values of 2 elements each ask for 6.
    if (!ok || count < 1 || count > qx768::kAddressSpace) {
        error = QStringLiteral("count must be 1 to 65536, not '%1'").arg(countText);
        return false;
    }
    return modbusToArea(table, reference, count * elementsPerValue, zeroBased, range, error);
}

bool areaToModbus(int area, int address, bool zeroBased, ModbusTable &table, qint64 &reference)
{
    if (area < 0 || area >= kAreaCount)
        return false;
    const qx768::AreaInfo &a = areaInfo(area);
    table = a.table;
    // Address 1 of an area at offset 100 gives 101, or 100 when 0-based. Only the area code is
    // checked, not the address, so an address below 1 can give a negative reference.
    reference = static_cast<qint64>(a.offset) + address - 1 + base(zeroBased);
    return true;
}

QString modbusText(int area, int address, bool zeroBased)
{
    ModbusTable table;
    qint64 reference = 0;
    if (!areaToModbus(area, address, zeroBased, table, reference))
        return QString();
    return QStringLiteral("%1:%2").arg(tableName(table)).arg(reference);
}

int appendModbusText(int area, int address, bool zeroBased, QByteArray &out)
{
    ModbusTable table;
    qint64 reference = 0;
    if (!areaToModbus(area, address, zeroBased, table, reference))
        return 0;
    // The table names, as Latin-1 once.
    static const QByteArray names[] = {tableName(ModbusTable::Coils).toLatin1(),
                                       tableName(ModbusTable::DiscreteInputs).toLatin1(),
                                       tableName(ModbusTable::InputRegisters).toLatin1(),
                                       tableName(ModbusTable::HoldingRegisters).toLatin1()};
    // Must stay in step with the names above: the index found here picks the name there.
    const ModbusTable order[] = {ModbusTable::Coils, ModbusTable::DiscreteInputs, ModbusTable::InputRegisters,
                                 ModbusTable::HoldingRegisters};
    const int start = out.size();
    for (int i = 0; i < 4; ++i)
        if (order[i] == table)
            out += names[i];
    out += ':';
    // Room for the 19 digits and the sign of a 64-bit number. The digits are written from the end
    // backwards, as division yields the lowest first.
    char digits[24];
    char *end = digits + sizeof digits;
    char *p = end;
    qint64 v = reference < 0 ? -reference : reference;
    // Runs at least once, so that 0 is written as one digit.
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (reference < 0)
        *--p = '-';
    out.append(p, static_cast<int>(end - p));
    return out.size() - start;
}

// Both ends are inclusive, hence the minus 1: offset 20000 with 512 elements reads 20001-20512
// when 1-based.
QString reachableRanges(ModbusTable table, bool zeroBased)
{
    QStringList parts;
    for (int code : areasOf(table))
        parts << QStringLiteral("%1-%2 (area %3)")
                     .arg(areaInfo(code).offset + base(zeroBased))
                     .arg(areaInfo(code).offset + areaInfo(code).elements - 1 + base(zeroBased))
                     .arg(code);
    return tableNoun(table, true) + QLatin1Char(' ') + parts.join(QStringLiteral(", "));
}

} // namespace host
