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

Framing framingOf(const Options &o) { return o.recordFraming ? Framing::Record : Framing::Rtu; }

constexpr int kIdlePollMs = 500;
// A pty reports EIO while no host has it open; look again after this long.
constexpr int kNoHostRetryMs = 20;

} // namespace

RtuServer::RtuServer(const Options &o, Line &l, Memory &memory, FaultLayer &f, TrafficCapture &c, Replayer *r)
    : options(o), line(l), faults(f), capture(c), replayer(r), slave(memory, framingOf(o)), framer(framingOf(o))
{
}

int RtuServer::run(int stopFd)
{
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {-1, POLLIN, 0}};
        fds[1].fd = line.dataFd() >= 0 ? line.dataFd() : line.listenFd();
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
                serve(framer.silence());
            continue;
        }
        if (line.dataFd() < 0) {
            if (fds[1].revents & POLLIN)
                line.acceptClient();
            continue;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            if (!readLine())
                return 1;
    }
}

bool RtuServer::readLine()
{
    std::uint8_t buffer[512];
    const ssize_t n = ::read(line.dataFd(), buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) {
        if (line.isTcp()) {
            line.dropClient();
            framer.silence();
            return true;
        }
        std::fprintf(stderr, "qx768-sim: the line failed: %s\n", n == 0 ? "closed" : std::strerror(errno));
        return false;
    }
    if (n < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kNoHostRetryMs));
        return true;
    }
    for (const Frame &request : framer.push(buffer, static_cast<std::size_t>(n)))
        serve(request);
    return true;
}

void RtuServer::serve(const Frame &request)
{
    if (line.dataFd() < 0)
        return;
    const AnswerLine to{line.dataFd(), faults, capture, options.verbose, options.echo, 0};
    bool sent = false;
    if (replayer) {
        ReplayAnswer a = replayer->answer(request);
        sent = sendAnswer(to, request, std::move(a.pieces), a.note);
    } else {
        std::string note;
        std::vector<std::uint8_t> answer = slave.handle(request, note);
        sent = sendAnswer(to, request, std::move(answer), note);
    }
    if (!sent && line.isTcp())
        line.dropClient();
}

} // namespace sim
