// The ten areas of the PLC as the host sees them: what each holds, where it
// lies in the Modbus tables, and how many elements the driver's register
// image keeps of it.
#ifndef QX768_HOST_AREAS_H
#define QX768_HOST_AREAS_H

#include <QString>

struct AreaInfo {
    bool bits;         // bits (areas 0..4) or 16-bit words (5..9)
    int modbusTable;   // 0 coils, 1 discrete inputs, 3 input registers, 4 holding registers (mbpoll -t)
    int offset;        // Modbus address of element 0
    int size;          // elements in the register image
    bool writable;
};

constexpr int kAreaCount = 10;
constexpr AreaInfo kAreaTable[kAreaCount] = {
    {true, 1, 0, 2048, false},     // 0
    {true, 0, 0, 2048, true},      // 1
    {true, 0, 10000, 8192, true},  // 2
    {true, 1, 10000, 4096, false}, // 3
    {true, 0, 30000, 2048, true},  // 4
    {false, 3, 0, 512, false},     // 5
    {false, 4, 20000, 512, true},  // 6
    {false, 4, 0, 8192, true},     // 7
    {false, 3, 5000, 2048, false}, // 8
    {false, 4, 21000, 2048, true}, // 9
};

inline const AreaInfo &areaInfo(int area) { return kAreaTable[area]; }

// "coils", "discrete inputs", "input registers" or "holding registers".
QString modbusTableName(int table);
// "bits" or "words".
QString areaUnit(int area);
// One line per area: code, Modbus table, offset, size (for --help).
QString areaTableText();

#endif
