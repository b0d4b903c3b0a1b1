// A serial device (here: a pseudo-terminal) in raw mode, read and written
// directly, as the smallest host loop would.
#ifndef QX768_BENCH_RAW_LINE_H
#define QX768_BENCH_RAW_LINE_H

#include <string>

class RawLine {
public:
    RawLine() = default;
    ~RawLine();
    RawLine(const RawLine &) = delete;
    RawLine &operator=(const RawLine &) = delete;

    bool open(const std::string &path);
    bool writeAll(const char *bytes, int count);
    // Reads `count` bytes; fewer when the line stays silent for `timeoutMs`
    // before a byte.
    int readExactly(char *bytes, int count, int timeoutMs);

private:
    int fd = -1;
};

// CLOCK_MONOTONIC in nanoseconds.
long long monotonicNs();

#endif
