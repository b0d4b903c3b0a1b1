#include "fault_layer.h"

namespace sim {

namespace {

constexpr std::uint32_t kMaxStrayBytes = 4;

} // namespace

FaultLayer::FaultLayer(const FaultSettings &s) : settings(s), rng(s.randomStart) {}

// Raw engine output only: the standard fixes mt19937's sequence, not that of
// the distributions, so a starting value gives the same faults on every
// platform.
bool FaultLayer::chance(double p)
{
    const double draw = static_cast<double>(rng()) / 4294967296.0;
    return draw < p;
}

std::uint32_t FaultLayer::below(std::uint32_t n)
{
    return n == 0 ? 0 : static_cast<std::uint32_t>(rng() % n);
}

std::string FaultLayer::apply(std::vector<std::uint8_t> &answer)
{
    // One draw per fault kind and request, always in the same order, so
    // that the faults of one kind do not shift those of another.
    const bool dropIt = chance(settings.drop);
    const bool corruptIt = chance(settings.corrupt);
    const bool truncateIt = chance(settings.truncate);
    const bool garbageIt = chance(settings.garbage);
    if (answer.empty())
        return {};
    if (dropIt) {
        answer.clear();
        return "drop";
    }
    std::string applied;
    if (corruptIt) {
        const std::uint32_t at = below(static_cast<std::uint32_t>(answer.size()));
        answer[at] = static_cast<std::uint8_t>(answer[at] ^ (1u + below(255)));
        applied += "corrupt ";
    }
    if (truncateIt && answer.size() > 1) {
        answer.resize(1 + below(static_cast<std::uint32_t>(answer.size() - 1)));
        applied += "truncate ";
    }
    if (garbageIt) {
        const std::uint32_t n = 1 + below(kMaxStrayBytes);
        for (std::uint32_t i = 0; i < n; ++i)
            answer.push_back(static_cast<std::uint8_t>(below(256)));
        applied += "garbage ";
    }
    if (!applied.empty())
        applied.pop_back();
    return applied;
}

} // namespace sim
