// The figures of one contender of bench/compare: good exchanges over a
// measured time, with the CPU they took, a round at a time. Contenders take
// turns round by round, so neighbouring rounds saw the same load of the
// machine: a rate ratio is the median of the rounds' ratios, and CPU per
// exchange is the CPU of all rounds over their exchanges, shown with its
// spread over the rounds (the lowest and highest round).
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
    // Per exchange, of each round that counted any; "other" is all threads
    // but the main one (qx768-poll's communication thread, beside a reader
    // of the console that waits).
    std::vector<double> cpuUsPerRound, mainCpuUsPerRound, otherCpuUsPerRound;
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
        if (r.exchanges > 0 && r.cpuNs >= 0)
            cpuUsPerRound.push_back(r.cpuNs / 1000.0 / r.exchanges);
        if (r.exchanges > 0 && r.mainCpuNs >= 0)
            mainCpuUsPerRound.push_back(r.mainCpuNs / 1000.0 / r.exchanges);
        if (r.exchanges > 0 && r.cpuNs >= 0 && r.mainCpuNs >= 0)
            otherCpuUsPerRound.push_back((r.cpuNs - r.mainCpuNs) / 1000.0 / r.exchanges);
        if (error.empty())
            error = r.error;
    }
    // Microseconds of CPU per good exchange; -1 when unknown.
    double cpuUs() const { return cpuKnown && exchanges > 0 ? cpuNs / 1000.0 / exchanges : -1; }
    double mainCpuUs() const { return mainCpuKnown && exchanges > 0 ? mainCpuNs / 1000.0 / exchanges : -1; }
    double otherCpuUs() const
    {
        return cpuKnown && mainCpuKnown && exchanges > 0 ? (cpuNs - mainCpuNs) / 1000.0 / exchanges : -1;
    }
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
        std::snprintf(text, sizeof text, "%.0f tx/s (%.0f-%.0f)", median(r.perRound),
                      *std::min_element(r.perRound.begin(), r.perRound.end()),
                      *std::max_element(r.perRound.begin(), r.perRound.end()));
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
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    return text;
}

// CPU per exchange of all rounds, with the rounds' lowest and highest.
inline std::string usCell(double us, const std::vector<double> &rounds = {})
{
    char text[64];
    if (us < 0)
        std::snprintf(text, sizeof text, "n/a");
    else if (rounds.empty())
        std::snprintf(text, sizeof text, "%.1f us", us);
    else
        std::snprintf(text, sizeof text, "%.1f us (%.1f-%.1f)", us, *std::min_element(rounds.begin(), rounds.end()),
                      *std::max_element(rounds.begin(), rounds.end()));
    return text;
}

inline std::string cpuCell(const Rates &r)
{
    return usCell(r.cpuUs(), r.cpuUsPerRound);
}

// The CPU ratio of all rounds, with the lowest and highest of the rounds'
// own ratios (contenders take turns, so round i of one ran beside round i
// of the other).
inline std::string cpuRatioCell(double x, const std::vector<double> &xRounds, double y,
                                const std::vector<double> &yRounds)
{
    char text[64];
    if (x < 0 || y <= 0) {
        std::snprintf(text, sizeof text, "n/a");
        return text;
    }
    std::vector<double> ratios;
    if (xRounds.size() == yRounds.size())
        for (std::size_t i = 0; i < xRounds.size(); ++i)
            if (yRounds[i] > 0)
                ratios.push_back(xRounds[i] / yRounds[i]);
    if (ratios.empty())
        std::snprintf(text, sizeof text, "%.2f", x / y);
    else
        std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", x / y, *std::min_element(ratios.begin(), ratios.end()),
                      *std::max_element(ratios.begin(), ratios.end()));
    return text;
}

inline std::string cpuRatioCell(const Rates &a, const Rates &b)
{
    return cpuRatioCell(a.cpuUs(), a.cpuUsPerRound, b.cpuUs(), b.cpuUsPerRound);
}

// Of qx768-poll's threads but the display, against the other's whole CPU.
inline std::string otherCpuRatioCell(const Rates &a, const Rates &b)
{
    return cpuRatioCell(a.otherCpuUs(), a.otherCpuUsPerRound, b.cpuUs(), b.cpuUsPerRound);
}

#endif
