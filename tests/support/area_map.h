// The ten areas as the PLC's documentation gives them, written down apart
// from the driver's own table so that the test PLCs hold the driver to it:
// the Modbus function that reads an area, and the Modbus address of its
// element 0.
#ifndef QX768_TESTS_AREA_MAP_H
#define QX768_TESTS_AREA_MAP_H

struct AreaOnWire {
    int readFunction; // 1 coils, 2 discrete inputs, 3 holding registers, 4 input registers
    int offset;
};

inline constexpr int kAreaCount = 10;
inline constexpr AreaOnWire kAreaMap[kAreaCount] = {{2, 0}, {1, 0},     {1, 10000}, {2, 10000}, {1, 30000},
                                                    {4, 0}, {3, 20000}, {3, 0},     {4, 5000},  {3, 21000}};

#endif
