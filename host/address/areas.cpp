/*
 * Turns the protocol's area table into text for people: names for tables and units, and a listing
 * with one row per area.
 */
#include "address/areas.h"

namespace host {

QString modbusTableName(ModbusTable table)
{
    // Holding registers leave the switch and share the final return, so every path gives a text.
    switch (table) {
    case ModbusTable::Coils: return QStringLiteral("coils");
    case ModbusTable::DiscreteInputs: return QStringLiteral("discrete inputs");
    case ModbusTable::InputRegisters: return QStringLiteral("input registers");
    case ModbusTable::HoldingRegisters: break;
    }
    return QStringLiteral("holding registers");
}

QString areaUnit(int area)
{
    return qx768::isBitArea(area) ? QStringLiteral("bits") : QStringLiteral("words");
}

QString areaTableText()
{
    QString out = QStringLiteral("  area  Modbus table           offset   size  writable\n");
    for (int area = 0; area < kAreaCount; ++area) {
        const qx768::AreaInfo &a = areaInfo(area);
        // Negative widths align left, positive ones right, to stay under the header's columns. "N
        // (holding registers)" takes 21 of the 22 places.
        out += QStringLiteral("  %1     %2 %3 %4 %5  %6\n")
                   .arg(area)
                   .arg(QStringLiteral("%1 (%2)").arg(static_cast<int>(a.table)).arg(modbusTableName(a.table)), -22)
                   .arg(a.offset, 6)
                   .arg(a.elements, 6)
                   .arg(areaUnit(area), -5)
                   .arg(a.writable ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    return out;
}

} // namespace host
