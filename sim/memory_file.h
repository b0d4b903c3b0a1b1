// A memory file: the values the simulator's memory starts with, laid over
// the test pattern, and the signals that move. One entry a line:
//
//   TABLE:REF[@STATION][:FORMAT] = VALUE[, VALUE...]
//   TABLE:REF[@STATION][:FORMAT] = counter START STEP PERIOD
//   TABLE:REF[@STATION][:FORMAT] = ramp LOW HIGH PERIOD
//   TABLE:REF[@STATION][:FORMAT] = sine MEAN AMPLITUDE PERIOD
//
// TABLE is coil, di, ir or hr and REF the 1-based Modbus reference (hr:1 is
// holding register 0); without a station the entry applies to every station
// served. FORMAT is one of qx768-poll's (see memory_entry.h): bit, the only
// one of the bit tables, or u16 (the default), i16, hex, i32, u32, f32, i64,
// u64, f64, the wider ones with -abcd, -cdab, -badc or -dcba. Several values
// fill consecutive elements. PERIOD is milliseconds, or a number with its
// unit (100ms, 1.5s, 2min). A bit takes 0, 1 or a counter (which then
// toggles). '#' starts a comment.
#ifndef QX768_SIM_MEMORY_FILE_H
#define QX768_SIM_MEMORY_FILE_H

#include "memory.h"
#include "memory_entry.h"

#include <string>
#include <vector>

namespace sim {

// The entries of a memory file's text, checked against the memory's sizes
// and the stations served; false with "LINE: message" for the first bad line.
bool parseMemoryFile(const std::string &text, const MemorySizes &sizes, const std::vector<int> &stations,
                     std::vector<MemoryEntry> &entries, std::string &error);

// Reads and parses the file; false with "PATH:LINE: message", or why it
// cannot be read.
bool loadMemoryFile(const std::string &path, const MemorySizes &sizes, const std::vector<int> &stations,
                    std::vector<MemoryEntry> &entries, std::string &error);

} // namespace sim

#endif
