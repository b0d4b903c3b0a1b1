// The map of the ten PLC areas onto Modbus objects.
//
//  code  unit  Modbus object      read fn  read offset  write fn   write offset
//   0    bit   discrete inputs       2          0        -           (0)
//   1    bit   coils                 1          0        5            0
//   2    bit   coils                 1      10000        5        10000
//   3    bit   discrete inputs       2      10000        -           (0)
//   4    bit   coils                 1      30000        5        30000
//   5    word  input registers       4          0        -           (0)
//   6    word  holding registers     3      20000        6/16     20000
//   7    word  holding registers     3          0        6/16         0
//   8    word  input registers       4       5000        -           (0)
//   9    word  holding registers     3      21000        6/16     21000
//
// The Modbus address of an element is (offset + zero-based element address)
// modulo 65536. Offsets apply on the wire only, never in the register image.
// The read and write maps are separate tables: the write table holds 0 for the
// read-only codes 3 and 8, which never reach the wire as writes.
#ifndef OSTREL_CODEC_AREA_MAP_H
#define OSTREL_CODEC_AREA_MAP_H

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

constexpr int kAreaCount = 10;

struct ReadArea {
    int offset;
    int function;
};

// Indexed by code for 0..4 and by code - 5 for 5..9.
extern const ReadArea readAreaTableBits[5];
extern const ReadArea readAreaTableWords[5];
// Indexed by code - 1 for 1..4 and code - 6 for 6..9.
extern const int coilWriteOffsets[4];
extern const int registerWriteOffsets[4];

inline bool isBitArea(int code) { return code >= 0 && code <= 4; }
inline bool isWordArea(int code) { return code >= 5 && code <= 9; }
inline bool isValidArea(int code) { return code >= 0 && code <= 9; }
bool isWritableArea(int code);

// Read function and offset; a code outside the builder's range falls back to
// function 1 (bits) or 3 (words) at offset 0.
ReadArea bitReadArea(int code);
ReadArea wordReadArea(int code);
// Write offset: 0 for codes without a write table entry.
int writeOffset(int code);

// (offset + address) modulo 65536, computed without signed overflow.
std::uint16_t modbusAddress(int offset, int address);

} // namespace qx768

#endif
