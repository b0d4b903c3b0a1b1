// Faults between the slave and the line, like a noisy cable: each request's
// answer may be dropped, corrupted, cut short, followed by stray bytes or
// sent late. A generator started from a fixed value (--seed) makes a run
// repeatable.
#ifndef QX768_SIM_FAULT_LAYER_H
#define QX768_SIM_FAULT_LAYER_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim {

struct FaultSettings {
    double drop = 0, corrupt = 0, truncate = 0, garbage = 0;
    int delayMs = 0;
    std::uint32_t randomStart = 1;
};

class FaultLayer {
public:
    explicit FaultLayer(const FaultSettings &settings);

    // Changes the answer in place; returns the faults applied, as words for
    // the log ("drop", "corrupt", ...), empty when it passes unchanged.
    std::string apply(std::vector<std::uint8_t> &answer);
    int delayMs() const { return settings.delayMs; }

private:
    bool chance(double p);
    std::uint32_t below(std::uint32_t n);

    FaultSettings settings;
    std::mt19937 rng;
};

} // namespace sim

#endif
