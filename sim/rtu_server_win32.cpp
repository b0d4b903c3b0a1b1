// The serial line's server on Windows: a COM port is read with a timeout (it
// cannot be waited on beside the stop socket). TCP clients are served as on
// POSIX systems (rtu_server_answer.cpp).
#include "rtu_server.h"

#include "answer_sender.h"
#include "sockets.h"

#include <cstdio>

namespace sim {

namespace {

constexpr int kIdlePollMs = 500;
constexpr std::size_t kReadChunk = 512;

} // namespace

int RtuServer::runSerial(int stopFd)
{
    for (;;) {
        const int wait = framer.idle() ? kIdlePollMs : line.gapMs();
        pollfd stop = pollEntry(stopFd);
        if (pollSockets(&stop, 1, 0) > 0)
            return 0;
        std::uint8_t buffer[kReadChunk];
        const int n = line.readSerial(buffer, sizeof buffer, wait);
        if (n < 0) {
            std::fprintf(stderr, "qx768-sim: the line failed (Windows error %lu)\n", GetLastError());
            return 1;
        }
        if (n == 0) {
            if (!framer.idle())
                serve(framer.silence(), stopFd);
            continue;
        }
        for (const Frame &request : framer.push(buffer, static_cast<std::size_t>(n)))
            serve(request, stopFd);
    }
}

void RtuServer::serve(const Frame &request, int stopFd)
{
    const AnswerLine to{faults, capture, options.verbose, options.echo, 0};
    sendOnLine(to, answer(to, request), stopFd,
               [this](const std::vector<std::uint8_t> &bytes) { return line.writeSerial(bytes); });
}

} // namespace sim
