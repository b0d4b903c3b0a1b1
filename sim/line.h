// The simulator's side of the line: a pseudo-terminal, a serial port, or a
// TCP listener carrying RTU frames (its clients: client_pool.h). On Windows a COM
// port or the TCP listener (line_win32.cpp); pseudo-terminals exist only on
// POSIX systems.
#ifndef QX768_SIM_LINE_H
#define QX768_SIM_LINE_H

#include "options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The shortest silence taken as the end of a frame: below it, the latency a
// USB adapter or a TCP stream inserts could split a frame.
constexpr int kMinGapMs = 20;

// The silence that ends a frame on a serial line at `baud`: 3.5 character
// times, but never below what a USB adapter's latency can insert into the
// middle of a frame.
int serialGapMs(int baud);

class Line {
public:
    ~Line();
    // Opens the transport; on failure returns false with a one-line message.
    bool open(const Options &options, std::string &error);
    // What a host opens: the pty path, the device path, or ADDR:PORT.
    std::string name() const { return endpoint; }
    // A setting the device could not take and what is used instead; empty
    // when every setting was taken.
    const std::string &note() const { return remark; }

    // The descriptor to read and write frames of a serial line.
    int dataFd() const { return fd; }
    // For TCP: the listening socket.
    int listenFd() const { return listener; }
    bool isTcp() const { return listener >= 0; }
    // Time of silence that ends a frame on this line, in milliseconds.
    int gapMs() const { return gap; }

#ifdef _WIN32
    // A COM port is no socket and cannot be waited on beside one: it is read
    // with a timeout instead. What arrives within `timeoutMs`, 0 bytes when
    // nothing did, -1 when the port failed.
    int readSerial(std::uint8_t *into, std::size_t size, int timeoutMs);
    bool writeSerial(const std::vector<std::uint8_t> &bytes);
#endif

private:
    bool openPty(std::string &error);
    bool openDevice(const Options &o, std::string &error);
    bool openTcp(const Options &o, std::string &error);

    int fd = -1;
    int listener = -1;
    int ptySlave = -1;
    int gap = kMinGapMs;
    std::string endpoint;
    std::string remark;
#ifdef _WIN32
    void *port = nullptr; // the COM port's handle
    int portTimeoutMs = -1; // the read timeout the port is set to
#endif
};

} // namespace sim

#endif
