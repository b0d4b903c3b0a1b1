#include "address/areas.h"

QString modbusTableName(int table)
{
    switch (table) {
    case 0: return QStringLiteral("coils");
    case 1: return QStringLiteral("discrete inputs");
    case 3: return QStringLiteral("input registers");
    default: return QStringLiteral("holding registers");
    }
}

QString areaUnit(int area)
{
    return areaInfo(area).bits ? QStringLiteral("bits") : QStringLiteral("words");
}

QString areaTableText()
{
    QString out = QStringLiteral("  area  Modbus table           offset   size  writable\n");
    for (int area = 0; area < kAreaCount; ++area) {
        const AreaInfo &a = areaInfo(area);
        out += QStringLiteral("  %1     %2 %3 %4 %5  %6\n")
                   .arg(area)
                   .arg(QStringLiteral("%1 (%2)").arg(a.modbusTable).arg(modbusTableName(a.modbusTable)), -22)
                   .arg(a.offset, 6)
                   .arg(a.size, 6)
                   .arg(areaUnit(area), -5)
                   .arg(a.writable ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    return out;
}
