// Modbus addressing beside the driver's area codes: a Modbus table and
// reference, as integrators type them into mbpoll, mapped onto an area code
// and a one-based address within the area, and back.
//
// The areas come from the area table (areas.h): each is one range of one
// Modbus table, from its offset, of its size.
//
// A reference is 1-based (holding register 1 is Modbus address 0), or
// 0-based when the user asks so (-0), as in mbpoll. A range of references
// must lie in one area. No two areas of one table overlap today; should
// they, the area with the lowest code that holds the whole range is chosen.
//
// Text form: TABLE:REFERENCE, TABLE one of coil, di, ir, hr (for instance
// hr:101, or hr:101:2 with a count), used where an area code goes.
#ifndef QX768_HOST_MODBUS_ADDRESS_H
#define QX768_HOST_MODBUS_ADDRESS_H

#include "address/areas.h"

#include <QString>

namespace host {

// -t values 0, 1, 3, 4; false for any other.
bool tableFromNumber(int number, ModbusTable &table);
// "coil", "di", "ir", "hr" (case does not matter); false for any other.
bool tableFromName(const QString &name, ModbusTable &table);
// "coil", "di", "ir", "hr".
QString tableName(ModbusTable table);
// "coil", "discrete input", "input register", "holding register", plural
// with an s.
QString tableNoun(ModbusTable table, bool plural);

// A range of one area: code, one-based address, count of elements.
struct AreaRange {
    int area = 0;
    int address = 1;
    int count = 1;
};

// The area holding references reference .. reference + count - 1 of the
// table; false with a message naming the reachable ranges.
bool modbusToArea(ModbusTable table, qint64 reference, qint64 count, bool zeroBased, AreaRange &range,
                  QString &error);

// The table and reference of an area's one-based address (the reference as
// typed: 1-based, or 0-based with zeroBased). False for an area code
// outside 0..9.
bool areaToModbus(int area, int address, bool zeroBased, ModbusTable &table, qint64 &reference);
// "hr:101" for the area's one-based address, or an empty text for an area
// code outside 0..9.
QString modbusText(int area, int address, bool zeroBased);
// The same text appended to `out` in Latin-1, without a text of its own (a
// table of thousands of rows shows one a row); returns its length.
int appendModbusText(int area, int address, bool zeroBased, QByteArray &out);

// The same from texts as typed: a table name (coil, di, ir, hr), a
// reference and a count of values of `elementsPerValue` elements each (2 for
// a 32-bit format); false with a one-line message.
bool parseModbusRange(const QString &table, const QString &reference, const QString &count, int elementsPerValue,
                      bool zeroBased, AreaRange &range, QString &error);

// "holding registers 1-8192 (area 7), 20001-20512 (area 6), 21001-23048
// (area 9)", in the order of the references.
QString reachableRanges(ModbusTable table, bool zeroBased);

} // namespace host

#endif
