// The map of the ten PLC areas onto Modbus objects, and their sizes in the
// register image. This table is the one home of these facts: the frame
// builders, the list building and the image's array sizes all derive from it.
//
// The Modbus address of an element is (offset + zero-based element address)
// modulo 65536. Offsets apply on the wire only, never in the register image.
// The read and write offsets are separate columns: the write offset is 0 for
// the read-only codes (3 and 8 read at 10000 and 5000), which never reach the
// wire as writes.
#ifndef OSTREL_CODEC_AREA_MAP_H
#define OSTREL_CODEC_AREA_MAP_H

#include "codec/modbus_codes.h"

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

struct AreaInfo {
    AreaUnit unit;
    int readFunction;
    int readOffset;
    bool writable;   // written with 5 (bits), 6 or 16 (words)
    int writeOffset; // 0 where not writable
    int elements;    // bits or words held in the register image
};

constexpr int kAreaCount = 10;

// Indexed by AreaType.
inline constexpr AreaInfo kAreaTable[kAreaCount] = {
    //  unit            read function             read off.  writable  write off.  elements
    {AreaUnit::Bit, kFunctionReadDiscreteInputs, 0, false, 0, 2048},
    {AreaUnit::Bit, kFunctionReadCoils, 0, true, 0, 2048},
    {AreaUnit::Bit, kFunctionReadCoils, 10000, true, 10000, 8192},
    {AreaUnit::Bit, kFunctionReadDiscreteInputs, 10000, false, 0, 4096},
    {AreaUnit::Bit, kFunctionReadCoils, 30000, true, 30000, 2048},
    {AreaUnit::Word, kFunctionReadInputRegisters, 0, false, 0, 512},
    {AreaUnit::Word, kFunctionReadHoldingRegisters, 20000, true, 20000, 512},
    {AreaUnit::Word, kFunctionReadHoldingRegisters, 0, true, 0, 8192},
    {AreaUnit::Word, kFunctionReadInputRegisters, 5000, false, 0, 2048},
    {AreaUnit::Word, kFunctionReadHoldingRegisters, 21000, true, 21000, 2048},
};

constexpr bool isValidArea(int code) { return code >= 0 && code < kAreaCount; }
constexpr bool isBitArea(int code) { return isValidArea(code) && kAreaTable[code].unit == AreaUnit::Bit; }
constexpr bool isWordArea(int code) { return isValidArea(code) && kAreaTable[code].unit == AreaUnit::Word; }
constexpr bool isWritableArea(int code) { return isValidArea(code) && kAreaTable[code].writable; }

// Number of elements (bits or words) of an area; 0 for a code outside 0..9.
constexpr int areaElementCount(int code) { return isValidArea(code) ? kAreaTable[code].elements : 0; }
// True when element `address` exists in the area, for any 64-bit address.
constexpr bool elementExists(int code, std::int64_t address)
{
    return address >= 0 && address < areaElementCount(code);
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
    return isBitArea(code) ? ReadArea{kAreaTable[code].readOffset, kAreaTable[code].readFunction}
                           : ReadArea{0, kFunctionReadCoils};
}
constexpr ReadArea wordReadArea(int code)
{
    return isWordArea(code) ? ReadArea{kAreaTable[code].readOffset, kAreaTable[code].readFunction}
                            : ReadArea{0, kFunctionReadHoldingRegisters};
}
// Write offset: 0 for codes that cannot be written.
constexpr int writeOffset(int code) { return isValidArea(code) ? kAreaTable[code].writeOffset : 0; }

// (offset + address) modulo 65536, computed without signed overflow.
constexpr std::uint16_t modbusAddress(int offset, int address)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(address));
}

} // namespace qx768

#endif
