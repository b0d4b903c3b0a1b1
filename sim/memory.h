// The simulated PLC memory: one libmodbus mapping per station, covering every
// area of the QX768 map at its Modbus addresses.
//
// Initial pattern, for station s and Modbus address a:
//   coil a               1 when (a + s) mod 3 == 0, else 0
//   discrete input a     1 when (a + 2s) mod 5 == 0, else 0
//   holding register a   (1000 s + a) mod 65536
//   input register a     (1000 s + a + 32768) mod 65536
// Three addresses move over time, so a live poller shows motion:
//   input register 0     a counter, +1 every 100 ms (wrapping at 65536)
//   input register 1     a ramp, 0, 10, ... 990, 0, ... (+10 every 100 ms)
//   discrete input 0     toggles every second
// A memory file (memory_file.h) lays its values over the pattern and
// replaces these three by its own signals.
#ifndef QX768_SIM_MEMORY_H
#define QX768_SIM_MEMORY_H

#include "memory_entry.h"

#include <chrono>
#include <map>
#include <modbus/modbus.h>
#include <vector>

namespace sim {

struct MemorySizes {
    int coils, discreteInputs, holdingRegisters, inputRegisters;
};

class Memory {
public:
    Memory(const std::vector<int> &stations, const MemorySizes &sizes);
    ~Memory();
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;

    bool serves(int station) const { return maps.count(station) != 0; }
    modbus_mapping_t *station(int s) { return maps.at(s); }
    const std::vector<int> &stations() const { return list; }

    // The entries of a memory file: constants are set now, signals from now
    // on at every tick, in place of the pattern's moving values. Entries
    // must lie within the memory and name a station served (or none).
    void load(const std::vector<MemoryEntry> &entries);

    // Brings the moving addresses of every station up to date.
    void tick();

private:
    void put(int station, const MemoryEntry &entry, const std::vector<std::uint16_t> &words);

    std::vector<int> list;
    std::vector<MemoryEntry> signals;
    bool patternMoves = true;
    std::map<int, modbus_mapping_t *> maps;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

} // namespace sim

#endif
