// The figures of one contender of bench/compare: good exchanges over a
// measured time, with the CPU they took, a round at a time. Contenders take
// turns round by round, so neighbouring rounds saw the same load of the
// machine: a rate ratio is the median of the rounds' ratios, and CPU per
// exchange is the CPU of all rounds over their exchanges.
#ifndef QX768_BENCH_RATES_H
#define QX768_BENCH_RATES_H

#include "raw_line.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

constexpr double kWarmUpSeconds = 0.05;    // of a loop in this process
constexpr double kPollWarmUpSeconds = 0.3; // of qx768-poll: start, load, first scans

struct Rate {
    double exchanges = 0;
    double seconds = 0;
    long long cpuNs = -1;     // the client's CPU over the measured time; -1: not measured
    long long mainCpuNs = -1; // of its main thread alone (qx768-poll's display)
    std::string error;
    double perSecond() const { return seconds > 0 && error.empty() ? exchanges / seconds : -1; }
};

struct Rates {
    std::vector<double> perRound;
    double exchanges = 0;
    long long cpuNs = 0, mainCpuNs = 0;
    bool cpuKnown = true, mainCpuKnown = true;
    std::string error;
    void add(const Rate &r)
    {
        perRound.push_back(r.perSecond());
        exchanges += r.exchanges;
        cpuKnown = cpuKnown && r.cpuNs >= 0;
        mainCpuKnown = mainCpuKnown && r.mainCpuNs >= 0;
        cpuNs += std::max(0LL, r.cpuNs);
        mainCpuNs += std::max(0LL, r.mainCpuNs);
        if (error.empty())
            error = r.error;
    }
    // Microseconds of CPU per good exchange; -1 when unknown.
    double cpuUs() const { return cpuKnown && exchanges > 0 ? cpuNs / 1000.0 / exchanges : -1; }
    double mainCpuUs() const { return mainCpuKnown && exchanges > 0 ? mainCpuNs / 1000.0 / exchanges : -1; }
};

// A window [start, end) after the warm-up, in monotonic nanoseconds.
struct Window {
    explicit Window(double seconds, double warmUp = kWarmUpSeconds)
        : start(monotonicNs() + static_cast<long long>(warmUp * 1e9)),
          end(start + static_cast<long long>(seconds * 1e9))
    {
    }
    long long start;
    long long end;
};

inline double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline bool failed(const Rates &r)
{
    return r.perRound.empty() || *std::min_element(r.perRound.begin(), r.perRound.end()) <= 0;
}

inline std::string cell(const Rates &r)
{
    char text[64];
    if (failed(r))
        std::snprintf(text, sizeof text, "failed");
    else
        std::snprintf(text, sizeof text, "%.0f tx/s", median(r.perRound));
    return text;
}

inline std::string ratioCell(const Rates &a, const Rates &b)
{
    char text[32];
    if (failed(a) || failed(b) || a.perRound.size() != b.perRound.size()) {
        std::snprintf(text, sizeof text, "n/a");
        return text;
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.perRound.size(); ++i)
        ratios.push_back(a.perRound[i] / b.perRound[i]);
    std::snprintf(text, sizeof text, "%.2f", median(ratios));
    return text;
}

inline std::string usCell(double us)
{
    char text[32];
    if (us < 0)
        std::snprintf(text, sizeof text, "n/a");
    else
        std::snprintf(text, sizeof text, "%.1f us", us);
    return text;
}

inline std::string cpuRatioCell(double a, double b)
{
    char text[32];
    if (a < 0 || b <= 0)
        std::snprintf(text, sizeof text, "n/a");
    else
        std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

#endif
