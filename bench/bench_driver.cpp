// Scale of the list building and the image lookups with host-sized inputs.
// Run: build/native/bench/qx768_bench
#include "workloads.h"
#include "driver/ostrel_qx768.h"
#include "driver/setup_calls.h"
#include "driver/list_calls.h"
#include "driver/register_data.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Bench {
    Bench(int multiStation)
    {
        info = ComInfo{};
        info.maxBlockLength = 100;
        info.stationNo = 1;
        info.localTag = 1;
        info.multiStation = multiStation;
        qx768::setComInfo(*driver, &info);
    }
    ComInfo info;
    std::unique_ptr<Ostrel_QX768> driver = std::make_unique<Ostrel_QX768>();
};


// Arguments: the number of variables, and 0 for one station or 1 for several.
void Rebuild(benchmark::State &state)
{
    Bench b(static_cast<int>(state.range(1)));
    const QList<ReadVarInfo> vars = rebuildVariables(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qx768::reCreatReadVarList(*b.driver, &vars));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Rebuild)
    ->ArgNames({"variables", "multiStation"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Filling the once-read queue to its limit: each add tests for duplicates.
void OnceReadQueueFill(benchmark::State &state)
{
    for (auto _ : state) {
        Bench b(1);
        for (int i = 0; i < 1024; ++i) {
            VarRequest r{};
            r.areaType = 7;
            r.addressText = QStringLiteral("1");
            r.length = 1;
            r.station = 1 + i % 200;
            r.sourceId = i;
            qx768::addListOnceReadVar(*b.driver, &r, 0);
        }
        benchmark::DoNotOptimize(b.driver->onceReadVarList.size());
    }
}
BENCHMARK(OnceReadQueueFill)->Unit(benchmark::kMicrosecond);

// Reading values of many stations, each of which has stored values.
void SeveralStationsGetRegisterData(benchmark::State &state)
{
    Bench b(1);
    b.info.writeMode = 0;
    const QString address = QStringLiteral("1");
    QByteArray values(200, '\x01');
    const int stations = static_cast<int>(state.range(0));
    for (int s = 0; s < stations; ++s)
        qx768::setRegisterData(*b.driver, nullptr, 7, &address, s, &values, 100, 0, 0);
    int s = 0;
    for (auto _ : state) {
        qx768::getRegisterData(*b.driver, 7, &address, s, &values, 100);
        s = (s + 1) % stations;
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(SeveralStationsGetRegisterData)->Arg(10)->Arg(250);

} // namespace

BENCHMARK_MAIN();
