// A timestamping relay between two pseudo-terminals: a host opens path(), the
// relay passes its bytes to the simulator's line and the answers back, and
// notes for every request that follows an answer how long after the last
// answer byte its first byte came (the host's gap between exchanges).
#ifndef QX768_BENCH_PTY_RELAY_H
#define QX768_BENCH_PTY_RELAY_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PtyRelay {
public:
    PtyRelay() = default;
    ~PtyRelay();
    PtyRelay(const PtyRelay &) = delete;
    PtyRelay &operator=(const PtyRelay &) = delete;

    // Opens the simulator's line and a new pty for the host; starts relaying.
    bool start(const std::string &simulatorPath, std::string &error);
    const std::string &path() const { return hostPath; }
    // Gaps are kept only between these two calls; takeGaps returns them in
    // microseconds and clears them.
    void measure(bool on);
    std::vector<double> takeGaps();
    void stop();

private:
    void run();

    int hostSide = -1; // our end of the host's pty
    int hostKeep = -1; // the host's end, held open so that hosts may come and go
    int simSide = -1;
    std::string hostPath;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> measuring{false};
    std::mutex gapsMutex;
    std::vector<double> gaps;
};

#endif
