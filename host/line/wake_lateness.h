// How late this machine's sleeps wake, learnt from the sleeps themselves.
// The wait before a frame sleeps to the deadline less a spin and spins the
// rest. Spinning costs a core for as long as it lasts, and a frame may go out
// a little after its silence has passed (the silence is a least, and a few
// microseconds on it cost a line nothing): so the spin covers only what a high
// percentile of the recent wake-ups comes later than that allowance, within
// bounds. A fixed spin would be too short on a loaded machine and too long on
// an idle one.
#ifndef QX768_HOST_WAKE_LATENESS_H
#define QX768_HOST_WAKE_LATENESS_H

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace host {

class WakeLateness {
public:
    // The spin starts at `startNs` and stays within [floorNs, ceilingNs]
    // whatever the sleeps do: a machine that wakes milliseconds late gets
    // late frames rather than a spinning core.
    constexpr WakeLateness(qint64 startNs, qint64 floorNs, qint64 ceilingNs)
        : spin(std::clamp(startNs, floorNs, ceilingNs)), floor(floorNs), ceiling(ceilingNs)
    {
    }

    qint64 spinNs() const { return spin; }

    // One sleep that was asked to wake at T woke at T + lateNs.
    void woke(qint64 lateNs)
    {
        samples[next] = static_cast<quint32>(std::clamp<qint64>(lateNs, 0, ceiling + kLateAllowedNs));
        next = (next + 1) % kWindow;
        filled = std::min(filled + 1, kWindow);
        if (++sinceSized >= kResizeEvery) {
            sinceSized = 0;
            resize();
        }
    }

    // Wake-ups kept: the last this many sleeps. The spin is sized again
    // after every kResizeEvery of them, from the ones kept.
    static constexpr int kWindow = 256;
    static constexpr int kResizeEvery = 64;
    // The share of wake-ups that send their frame at most kLateAllowedNs
    // after its silence, in per cent; the few later ones send it later.
    // Every microsecond of the allowance is one the spin no longer burns on
    // each frame whose sleep woke on time; 30 us is a third of a character
    // at 115,200 baud and a sixtieth of the 1.75 ms silence above 19,200,
    // and about what 99 % of an idle machine's sleeps wake late, so that
    // there the wait is a sleep and a spin of a few microseconds.
    static constexpr int kCoveredPercent = 99;
    static constexpr qint64 kLateAllowedNs = 30000;

private:
    void resize()
    {
        std::array<quint32, kWindow> sorted = samples;
        const auto end = sorted.begin() + filled;
        const auto at = sorted.begin() + (filled - 1) * kCoveredPercent / 100;
        std::nth_element(sorted.begin(), at, end);
        spin = std::clamp<qint64>(static_cast<qint64>(*at) - kLateAllowedNs, floor, ceiling);
    }

    std::array<quint32, kWindow> samples{};
    int next = 0;
    int filled = 0;
    int sinceSized = 0;
    qint64 spin;
    qint64 floor;
    qint64 ceiling;
};

} // namespace host

#endif
