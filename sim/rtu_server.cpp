#include "rtu_server.h"

#include "answer_sender.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kIdlePollMs = 500;
// A pty reports EIO while no host has it open; look again after this long.
constexpr int kNoHostRetryMs = 20;

} // namespace

int RtuServer::runSerial(int stopFd)
{
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {line.dataFd(), POLLIN, 0}};
        const int ready = poll(fds, 2, framer.idle() ? kIdlePollMs : line.gapMs());
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "qx768-sim: poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN)
            return 0;
        if (ready == 0) {
            // Silence ends a frame, whatever it holds.
            if (!framer.idle())
                serve(framer.silence(), stopFd);
            continue;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            if (!readLine(stopFd))
                return 1;
    }
}

bool RtuServer::readLine(int stopFd)
{
    std::uint8_t buffer[512];
    const ssize_t n = ::read(line.dataFd(), buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) {
        std::fprintf(stderr, "qx768-sim: the line failed: %s\n", n == 0 ? "closed" : std::strerror(errno));
        return false;
    }
    if (n < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kNoHostRetryMs));
        return true;
    }
    for (const Frame &request : framer.push(buffer, static_cast<std::size_t>(n)))
        serve(request, stopFd);
    return true;
}

void RtuServer::serve(const Frame &request, int stopFd)
{
    const AnswerLine to{faults, capture, options.verbose, options.echo, 0};
    const int fd = line.dataFd();
    sendOnLine(to, answer(to, request), stopFd, [&](const std::vector<std::uint8_t> &bytes) {
        const Written w = writeBounded(fd, bytes, stopFd, kSerialWriteStallMs);
        if (w == Written::Dropped && options.verbose)
            std::fprintf(stderr, "qx768-sim: the line takes no more bytes: the rest of the answer is dropped\n");
        return w == Written::All || w == Written::Dropped;
    });
}

} // namespace sim
