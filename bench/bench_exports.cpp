// The driver's costs as a host sees them, through the exported functions of
// the built library: one exchange with the reply from memory (no I/O), a
// GetRegisterData against a growing several-stations image, a rebuild of
// the cyclic list, and the driver's memory per variable of a large list.
// Run: build/native/bench/qx768_bench_exports (bench/goals prints the ratios)
#include "driver_instance.h"
#include "e2e/heap_in_use.h"
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// One loaded library per name, kept for the whole run: filling an image or
// loading a copy is not part of any measurement.
DriverInstance &instance(const std::string &name)
{
    static std::map<std::string, std::unique_ptr<DriverInstance>> instances;
    auto &slot = instances[name];
    if (!slot)
        slot = std::make_unique<DriverInstance>(defaultDriverPath());
    return *slot;
}

// ComCommunication + DataCom (reply check and store) of one cyclic read.
// Arguments: words read, and 0 for the one-station image or 1 for several.
void Exchange(benchmark::State &state)
{
    DriverInstance &d = instance("exchange");
    if (!d.loaded()) {
        state.SkipWithError(d.problem().c_str());
        return;
    }
    ExchangeLoop loop(d, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!loop.ready()) {
        state.SkipWithError("the first exchange failed");
        return;
    }
    for (auto _ : state) {
        if (loop.exchange() != ResultLocalGood) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exchange)->ArgNames({"words", "multiStation"})->ArgsProduct({{1, 16, 125}, {0, 1}});

// GetRegisterData of the several-stations image holding `entries` words
// (100 a station and area), reading 1 or 100 elements at places spread over
// the whole image.
void GetRegisterData(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const int elements = static_cast<int>(state.range(1));
    DriverInstance &d = instance("image" + std::to_string(entries));
    if (!d.loaded()) {
        state.SkipWithError(d.problem().c_str());
        return;
    }
    static ComInfo info = severalStationsSettings();
    static std::map<int, std::vector<ImageSpot>> filled;
    d.SetComInfo(&info);
    auto it = filled.find(entries);
    if (it == filled.end())
        it = filled.emplace(entries, fillImage(d, entries)).first;
    const std::vector<ImageSpot> &spots = it->second;

    // The places read, in an order that jumps over the image.
    std::vector<ImageSpot> reads;
    const int wordsPerSpot = 100;
    unsigned r = 2463534242u;
    for (int i = 0; i < 8192; ++i) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        const ImageSpot &s = spots[r % spots.size()];
        const int offset = elements == 1 ? static_cast<int>((r >> 16) % wordsPerSpot) : 0;
        reads.push_back({s.areaType, s.station, QString::number(1 + offset)});
    }
    QByteArray values;
    std::size_t next = 0;
    for (auto _ : state) {
        const ImageSpot &s = reads[next];
        benchmark::DoNotOptimize(d.GetRegisterData(0, s.areaType, &s.addressText, s.station, &values, elements));
        next = (next + 1) % reads.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GetRegisterData)->ArgNames({"entries", "elements"})->ArgsProduct({{100, 10000, 100000}, {1, 100}});

// ReCreatReadVarList of one station's variables.
void Rebuild(benchmark::State &state)
{
    DriverInstance &d = instance("rebuild");
    if (!d.loaded()) {
        state.SkipWithError(d.problem().c_str());
        return;
    }
    static ComInfo info = oneStationSettings();
    d.SetComInfo(&info);
    const QList<ReadVarInfo> vars = rebuildVariables(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(d.ReCreatReadVarList(&vars));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Rebuild)->ArgName("variables")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The driver's heap per variable in the several-stations mode: `variables`
// one-word variables rebuilt into the cyclic list and read once round (so
// every block's frame has been made and the image holds each value), from a
// fresh copy of the library. Not a time: the counters bytes_per_variable, and
// list_bytes_per_variable after the rebuild alone.
void CyclicListMemory(benchmark::State &state)
{
    const int variables = static_cast<int>(state.range(0));
    for (auto _ : state) {
        DriverInstance d(defaultDriverPath());
        if (!d.loaded()) {
            state.SkipWithError(d.problem().c_str());
            return;
        }
        // The host's list, which a host keeps as long as the driver polls it.
        const QList<ReadVarInfo> vars = oneWordVariables(variables);
        const std::size_t base = heapInUse();
        RotationLoop loop(d, vars);
        state.counters["list_bytes_per_variable"] = static_cast<double>(heapInUse() - base) / variables;
        for (int i = 0; i < loop.blocks(); ++i)
            if (loop.exchange() != ResultLocalGood) {
                state.SkipWithError("exchange failed");
                return;
            }
        const double grown = static_cast<double>(heapInUse() - base);
        state.counters["bytes_per_variable"] = grown / variables;
    }
}
BENCHMARK(CyclicListMemory)->ArgName("variables")->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
