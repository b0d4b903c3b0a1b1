// The serial line's server on Windows: a COM port is read with a timeout (it
// cannot be waited on beside the stop socket), a TCP client is waited on
// with WSAPoll as on POSIX systems.
#include "rtu_server.h"

#include "answer_sender.h"
#include "sockets.h"

#include <cstdio>

namespace sim {

namespace {

Framing framingOf(const Options &o) { return o.recordFraming ? Framing::Record : Framing::Rtu; }

constexpr int kIdlePollMs = 500;
constexpr std::size_t kReadChunk = 512;

} // namespace

RtuServer::RtuServer(const Options &o, Line &l, Memory &memory, FaultLayer &f, TrafficCapture &c, Replayer *r)
    : options(o), line(l), faults(f), capture(c), replayer(r), slave(memory, framingOf(o)), framer(framingOf(o))
{
}

int RtuServer::run(int stopFd)
{
    for (;;) {
        const int wait = framer.idle() ? kIdlePollMs : line.gapMs();
        if (!line.isTcp()) {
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
                    serve(framer.silence());
                continue;
            }
            for (const Frame &request : framer.push(buffer, static_cast<std::size_t>(n)))
                serve(request);
            continue;
        }
        pollfd fds[2] = {pollEntry(stopFd), pollEntry(line.dataFd() >= 0 ? line.dataFd() : line.listenFd())};
        const int ready = pollSockets(fds, 2, wait);
        if (ready < 0) {
            std::fprintf(stderr, "qx768-sim: poll failed: %s\n", socketErrorText().c_str());
            return 1;
        }
        if (fds[0].revents & POLLIN)
            return 0;
        if (ready == 0) {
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
            readLine();
    }
}

bool RtuServer::readLine()
{
    char buffer[kReadChunk];
    const int n = ::recv(static_cast<SOCKET>(line.dataFd()), buffer, sizeof buffer, 0);
    if (n <= 0) {
        line.dropClient();
        framer.silence();
        return true;
    }
    for (const Frame &request : framer.push(reinterpret_cast<const std::uint8_t *>(buffer), static_cast<std::size_t>(n)))
        serve(request);
    return true;
}

void RtuServer::serve(const Frame &request)
{
    if (line.isTcp() && line.dataFd() < 0)
        return;
    AnswerLine to{line.dataFd(), faults, capture, options.verbose, options.echo, 0};
    if (!line.isTcp())
        to.write = [this](const std::vector<std::uint8_t> &bytes) { return line.writeSerial(bytes); };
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
