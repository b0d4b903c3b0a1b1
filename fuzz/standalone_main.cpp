// Runs the fuzz target on pseudo-random inputs without a fuzzing engine, so
// the tests exercise it under the sanitizers on every run. The inputs are the
// same on every run.
//
//   smoke [runs (2000)] [corpus folder...]
//
// With corpus folders, each of their files is run as it is, and every run
// after is one of them changed at random (bytes replaced, inserted or
// removed, the file cut short or joined to another); without, every run is
// random bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

std::vector<Input> corpusOf(int argc, char **argv)
{
    std::vector<std::filesystem::path> paths;
    for (int i = 2; i < argc; ++i)
        for (const auto &entry : std::filesystem::directory_iterator(argv[i]))
            if (entry.is_regular_file())
                paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Input> corpus;
    for (const auto &p : paths) {
        std::ifstream in(p, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

void mutate(Input &input, const std::vector<Input> &corpus, std::mt19937 &engine)
{
    const int changes = 1 + static_cast<int>(engine() % 8);
    for (int c = 0; c < changes; ++c) {
        const std::size_t at = input.empty() ? 0 : engine() % input.size();
        switch (engine() % 6) {
        case 0:
        case 1:
            if (!input.empty())
                input[at] = static_cast<std::uint8_t>(engine());
            break;
        case 2: input.insert(input.begin() + static_cast<long>(at), static_cast<std::uint8_t>(engine())); break;
        case 3:
            if (!input.empty())
                input.erase(input.begin() + static_cast<long>(at));
            break;
        case 4: input.resize(at); break;
        default: {
            const Input &other = corpus[engine() % corpus.size()];
            input.insert(input.end(), other.begin(), other.end());
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::vector<Input> corpus = corpusOf(argc, argv);
    std::mt19937 engine(20261230u);
    for (const Input &seed : corpus)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    Input input;
    for (int run = 0; run < runs; ++run) {
        if (corpus.empty()) {
            input.resize(engine() % 2048);
            for (auto &b : input)
                b = static_cast<std::uint8_t>(engine());
        } else {
            input = corpus[engine() % corpus.size()];
            mutate(input, corpus, engine);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d inputs after %zu seeds\n", runs, corpus.size());
    return 0;
}
