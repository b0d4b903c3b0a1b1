#include "memory.h"

#include <stdexcept>

namespace sim {

Memory::Memory(const std::vector<int> &stations, const MemorySizes &z) : list(stations)
{
    for (int s : stations) {
        modbus_mapping_t *m = modbus_mapping_new(z.coils, z.discreteInputs, z.holdingRegisters, z.inputRegisters);
        if (m == nullptr)
            throw std::runtime_error("out of memory for the PLC mapping");
        for (int a = 0; a < z.coils; ++a)
            m->tab_bits[a] = (a + s) % 3 == 0 ? 1 : 0;
        for (int a = 0; a < z.discreteInputs; ++a)
            m->tab_input_bits[a] = (a + 2 * s) % 5 == 0 ? 1 : 0;
        for (int a = 0; a < z.holdingRegisters; ++a)
            m->tab_registers[a] = static_cast<uint16_t>(1000 * s + a);
        for (int a = 0; a < z.inputRegisters; ++a)
            m->tab_input_registers[a] = static_cast<uint16_t>(1000 * s + a + 32768);
        maps[s] = m;
    }
    tick();
}

Memory::~Memory()
{
    for (auto &entry : maps)
        modbus_mapping_free(entry.second);
}

namespace {

// The moving addresses of the header's table.
constexpr int kCounterRegister = 0, kRampRegister = 1, kToggleInput = 0;
constexpr long long kStepMs = 100, kRampSteps = 100, kRampStep = 10, kToggleMs = 1000;

} // namespace

void Memory::load(const std::vector<MemoryEntry> &entries)
{
    patternMoves = false;
    for (const MemoryEntry &e : entries) {
        if (e.shape != Shape::Constant) {
            signals.push_back(e);
            continue;
        }
        for (int s : e.station == 0 ? list : std::vector<int>{e.station})
            put(s, e, e.words);
    }
    tick();
}

void Memory::put(int station, const MemoryEntry &e, const std::vector<std::uint16_t> &words)
{
    modbus_mapping_t *m = maps.at(station);
    const std::size_t at = static_cast<std::size_t>(e.address);
    for (std::size_t i = 0; i < words.size(); ++i) {
        switch (e.table) {
        case Table::Coils: m->tab_bits[at + i] = static_cast<std::uint8_t>(words[i]); break;
        case Table::DiscreteInputs: m->tab_input_bits[at + i] = static_cast<std::uint8_t>(words[i]); break;
        case Table::HoldingRegisters: m->tab_registers[at + i] = words[i]; break;
        case Table::InputRegisters: m->tab_input_registers[at + i] = words[i]; break;
        }
    }
}

void Memory::tick()
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!patternMoves) {
        const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
        for (const MemoryEntry &e : signals) {
            const std::vector<std::uint16_t> words = entryWords(e, ms);
            for (int s : e.station == 0 ? list : std::vector<int>{e.station})
                put(s, e, words);
        }
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const long long steps = ms / kStepMs;
    for (auto &entry : maps) {
        modbus_mapping_t *m = entry.second;
        if (m->nb_input_registers > kRampRegister) {
            m->tab_input_registers[kCounterRegister] = static_cast<uint16_t>(steps);
            m->tab_input_registers[kRampRegister] = static_cast<uint16_t>((steps % kRampSteps) * kRampStep);
        }
        m->tab_input_bits[kToggleInput] = static_cast<uint8_t>((ms / kToggleMs) % 2);
    }
}

} // namespace sim
