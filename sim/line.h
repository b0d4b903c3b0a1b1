// The simulator's side of the line: a pseudo-terminal, a serial port, or a
// TCP listener carrying RTU frames (one client at a time).
#ifndef QX768_SIM_LINE_H
#define QX768_SIM_LINE_H

#include "options.h"

#include <string>

namespace sim {

// The shortest silence taken as the end of a frame: below it, the latency a
// USB adapter or a TCP stream inserts could split a frame.
constexpr int kMinGapMs = 20;

class Line {
public:
    ~Line();
    // Opens the transport; on failure returns false with a one-line message.
    bool open(const Options &options, std::string &error);
    // What a host opens: the pty path, the device path, or ADDR:PORT.
    std::string name() const { return endpoint; }

    // The descriptor to read and write frames, -1 while a TCP listener waits.
    int dataFd() const { return fd; }
    // For TCP: the listening socket, to accept a client when none is connected.
    int listenFd() const { return listener; }
    bool acceptClient();
    void dropClient();
    bool isTcp() const { return listener >= 0; }
    // Time of silence that ends a frame on this line, in milliseconds.
    int gapMs() const { return gap; }

private:
    bool openPty(std::string &error);
    bool openDevice(const Options &o, std::string &error);
    bool openTcp(const Options &o, std::string &error);

    int fd = -1;
    int listener = -1;
    int ptySlave = -1;
    int gap = kMinGapMs;
    std::string endpoint;
};

} // namespace sim

#endif
