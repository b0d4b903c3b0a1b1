// Runs the fuzz target on pseudo-random inputs without a fuzzing engine, so
// the tests exercise it under the sanitizers on every run. The inputs are the
// same on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::mt19937 engine(20261230u);
    std::vector<std::uint8_t> input;
    for (int run = 0; run < runs; ++run) {
        input.resize(engine() % 2048);
        for (auto &b : input)
            b = static_cast<std::uint8_t>(engine());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d inputs\n", runs);
    return 0;
}
