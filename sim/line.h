// The simulator's side of the line: a serial line, or a TCP listener
// carrying RTU frames (its clients: client_pool.h). A serial line is one of
// two backends behind SerialLine, each system building its own: a POSIX
// descriptor of a pseudo-terminal or a serial port (line_posix.cpp), or a
// Windows COM port (line_win32.cpp); pseudo-terminals exist only on POSIX
// systems. One run loop serves either (rtu_server.cpp).
#ifndef QX768_SIM_LINE_H
#define QX768_SIM_LINE_H

#include "answer_sender.h"
#include "options.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// The shortest silence taken as the end of a frame: below it, the latency a
// USB adapter or a TCP stream inserts could split a frame.
constexpr int kMinGapMs = 20;

// The silence that ends a frame on a serial line at `baud`: 3.5 character
// times, but never below what a USB adapter's latency can insert into the
// middle of a frame.
int serialGapMs(int baud);

// What one wait on a serial line came to.
enum class LineRead {
    Bytes,   // `got` bytes came
    Silence, // nothing within the time asked
    Again,   // nothing yet, and no silence either: wait again
    Stopped, // the stop signal came (before any bytes)
    Failed,  // the line is gone; `why` says how
};

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Waits up to `timeoutMs` for bytes, or until `stopFd` is readable.
    virtual LineRead read(std::uint8_t *into, std::size_t size, int timeoutMs, int stopFd, std::size_t &got,
                          std::string &why) = 0;
    // Sends the bytes; a line that takes none for a while drops the rest.
    virtual Written write(const std::vector<std::uint8_t> &bytes, int stopFd) = 0;
    // Whether a host at the far end is at this line's settings, as far as the
    // line can tell (host_settings.h); if not, `why` says what it is at.
    virtual bool hostAtSettings(const Options &options, std::string &why) const = 0;
};

// Each system's serial line of --pty or --device; nothing, with a one-line
// `error`, when it cannot be opened. `endpoint` is what a host opens,
// `remark` a setting the device could not take and what is used instead.
std::unique_ptr<SerialLine> openSerialLine(const Options &options, std::string &endpoint, std::string &remark,
                                           std::string &error);
// Each system's listening socket of --tcp-listen; -1 with `error` when none.
int listenForRtu(const Options &options, std::string &endpoint, std::string &error);

class Line {
public:
    Line() = default;
    // A serial line already open, known to a host as `name`.
    Line(std::unique_ptr<SerialLine> serial, std::string name, int gapMs)
        : serialLine(std::move(serial)), gap(gapMs), endpoint(std::move(name))
    {
    }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line();
    // Opens the transport; on failure returns false with a one-line message.
    bool open(const Options &options, std::string &error);
    // What a host opens: the pty path, the device path, or ADDR:PORT.
    std::string name() const { return endpoint; }
    // A setting the device could not take and what is used instead; empty
    // when every setting was taken.
    const std::string &note() const { return remark; }

    // The serial line (none for TCP).
    SerialLine &serial() const { return *serialLine; }
    // For TCP: the listening socket.
    int listenFd() const { return listener; }
    bool isTcp() const { return listener >= 0; }
    // Time of silence that ends a frame on this line, in milliseconds.
    int gapMs() const { return gap; }

private:
    std::unique_ptr<SerialLine> serialLine;
    int listener = -1;
    int gap = kMinGapMs;
    std::string endpoint;
    std::string remark;
};

} // namespace sim

#endif
