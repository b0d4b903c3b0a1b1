// The map of the ten PLC areas onto Modbus objects, and their sizes in the
// register image. This table is the one home of these facts: the frame
// builders, the list building, the image's array sizes, the host's Modbus
// addressing and the simulator's memory all derive from it.
//
// Each area is one range of one Modbus table, from its offset: the Modbus
// address of an element is (offset + zero-based element address) modulo
// 65536, so the area's 1-based references run from offset + 1. Offsets apply
// on the wire only, never in the register image. A read uses the table's
// read function; a write of a writable area goes to the same address, and
// the read-only codes (3 and 8 read at 10000 and 5000) never reach the wire
// as writes, so their write offset is 0.
#ifndef OSTREL_PROTOCOL_AREAS_H
#define OSTREL_PROTOCOL_AREAS_H

#include "protocol/functions.h"

#include <cstdint>

namespace qx768 {

enum AreaType : int {
    AreaDiscreteInputs0 = 0,
    AreaCoils0 = 1,
    AreaCoils10000 = 2,
    AreaDiscreteInputs10000 = 3,
    AreaCoils30000 = 4,
    AreaInputRegisters0 = 5,
    AreaHoldingRegisters20000 = 6,
    AreaHoldingRegisters0 = 7,
    AreaInputRegisters5000 = 8,
    AreaHoldingRegisters21000 = 9,
};

enum class AreaUnit { Bit, Word };

// The four Modbus tables, numbered as mbpoll's -t values.
enum class ModbusTable : int { Coils = 0, DiscreteInputs = 1, InputRegisters = 3, HoldingRegisters = 4 };

constexpr int readFunction(ModbusTable table)
{
    switch (table) {
    case ModbusTable::Coils: return kFunctionReadCoils;
    case ModbusTable::DiscreteInputs: return kFunctionReadDiscreteInputs;
    case ModbusTable::InputRegisters: return kFunctionReadInputRegisters;
    case ModbusTable::HoldingRegisters: break;
    }
    return kFunctionReadHoldingRegisters;
}

struct AreaInfo {
    AreaUnit unit;
    ModbusTable table;
    int offset;    // Modbus address of element 0 in its table
    bool writable; // written with 5 (bits), 6 or 16 (words)
    int elements;  // bits or words held in the register image
};

constexpr int kAreaCount = 10;

// Indexed by AreaType.
inline constexpr AreaInfo kAreaTable[kAreaCount] = {
    //  unit          Modbus table                   offset  writable  elements
    {AreaUnit::Bit, ModbusTable::DiscreteInputs, 0, false, 2048},
    {AreaUnit::Bit, ModbusTable::Coils, 0, true, 2048},
    {AreaUnit::Bit, ModbusTable::Coils, 10000, true, 8192},
    {AreaUnit::Bit, ModbusTable::DiscreteInputs, 10000, false, 4096},
    {AreaUnit::Bit, ModbusTable::Coils, 30000, true, 2048},
    {AreaUnit::Word, ModbusTable::InputRegisters, 0, false, 512},
    {AreaUnit::Word, ModbusTable::HoldingRegisters, 20000, true, 512},
    {AreaUnit::Word, ModbusTable::HoldingRegisters, 0, true, 8192},
    {AreaUnit::Word, ModbusTable::InputRegisters, 5000, false, 2048},
    {AreaUnit::Word, ModbusTable::HoldingRegisters, 21000, true, 2048},
};

constexpr bool isValidArea(int code) { return code >= 0 && code < kAreaCount; }
constexpr bool isBitArea(int code) { return isValidArea(code) && kAreaTable[code].unit == AreaUnit::Bit; }
constexpr bool isWordArea(int code) { return isValidArea(code) && kAreaTable[code].unit == AreaUnit::Word; }
constexpr bool isWritableArea(int code) { return isValidArea(code) && kAreaTable[code].writable; }

// Number of elements (bits or words) of an area; 0 for a code outside 0..9.
constexpr int areaElementCount(int code) { return isValidArea(code) ? kAreaTable[code].elements : 0; }
// The most elements of any one area: no variable counts more.
constexpr int largestAreaElementCount()
{
    int most = 0;
    for (const AreaInfo &a : kAreaTable)
        most = a.elements > most ? a.elements : most;
    return most;
}

// Where cutting a request into blocks stops: an area's element count, or for
// a code outside 0..9 the 16-bit address space, beyond which no frame reaches.
constexpr long long areaAddressEnd(int code) { return isValidArea(code) ? areaElementCount(code) : kAddressSpace; }

struct ReadArea {
    int offset;
    int function;
};

// Read function and offset; a code outside the builder's range falls back to
// function 1 (bits) or 3 (words) at offset 0.
constexpr ReadArea bitReadArea(int code)
{
    return isBitArea(code) ? ReadArea{kAreaTable[code].offset, readFunction(kAreaTable[code].table)}
                           : ReadArea{0, kFunctionReadCoils};
}
constexpr ReadArea wordReadArea(int code)
{
    return isWordArea(code) ? ReadArea{kAreaTable[code].offset, readFunction(kAreaTable[code].table)}
                            : ReadArea{0, kFunctionReadHoldingRegisters};
}
// Write offset: 0 for codes that cannot be written.
constexpr int writeOffset(int code) { return isWritableArea(code) ? kAreaTable[code].offset : 0; }

// Where the area's Modbus addresses end (one past its last), in its table.
constexpr long long areaModbusEnd(int code)
{
    return isValidArea(code) ? kAreaTable[code].offset + static_cast<long long>(kAreaTable[code].elements) : 0;
}
// One past the highest Modbus address any area of `table` reaches.
constexpr long long tableModbusEnd(ModbusTable table)
{
    long long end = 0;
    for (int code = 0; code < kAreaCount; ++code)
        if (kAreaTable[code].table == table && areaModbusEnd(code) > end)
            end = areaModbusEnd(code);
    return end;
}

// (offset + address) modulo 65536, computed without signed overflow.
constexpr std::uint16_t modbusAddress(int offset, int address)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(address));
}

} // namespace qx768

#endif
