// The ten areas of the PLC as the host names them. The table itself (what
// each area holds, where it lies in the Modbus tables, how many elements
// the driver's register image keeps of it) is the protocol's:
// protocol/areas.h.
#ifndef QX768_HOST_AREAS_H
#define QX768_HOST_AREAS_H

#include "protocol/areas.h"

#include <QString>

namespace host {

using qx768::kAreaCount;
using qx768::ModbusTable;

inline const qx768::AreaInfo &areaInfo(int area) { return qx768::kAreaTable[area]; }

// "coils", "discrete inputs", "input registers" or "holding registers".
QString modbusTableName(ModbusTable table);
// "bits" or "words".
QString areaUnit(int area);
// One line per area: code, Modbus table, offset, size (for --help).
QString areaTableText();

} // namespace host

#endif
