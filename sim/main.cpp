// qx768-sim: a PLC simulator for the QX768 driver, a Modbus RTU slave on a
// pseudo-terminal, a serial port or TCP.
#include "fault_layer.h"
#include "frame_boundary.h"
#include "line.h"
#include "memory.h"
#include "options.h"
#include "slave.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    const ssize_t ignored = ::write(g_signalPipe[1], &c, 1);
    (void)ignored;
}

std::string hexText(const std::vector<std::uint8_t> &bytes)
{
    std::string text;
    char cell[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

void logLine(const char *direction, const std::vector<std::uint8_t> &bytes, const std::string &note)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    std::fprintf(stderr, "%02d:%02d:%02d.%03ld %s %s%s%s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(tv.tv_usec / 1000), direction, hexText(bytes).c_str(), note.empty() ? "" : "  # ",
                 note.c_str());
}

bool writeAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

class Server {
public:
    Server(const sim::Options &o, sim::Line &l)
        : options(o), line(l), memory(o.stations, sim::MemorySizes{o.coils, o.discreteInputs, o.holdingRegisters, o.inputRegisters}), slave(memory, o.recordFraming),
          faults(sim::FaultSettings{o.drop, o.corrupt, o.truncate, o.garbage, o.delayMs, o.randomStart})
    {
    }

    int run()
    {
        for (;;) {
            pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {-1, POLLIN, 0}};
            fds[1].fd = line.dataFd() >= 0 ? line.dataFd() : line.listenFd();
            const int timeout = pending.empty() ? 500 : line.gapMs();
            const int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                std::fprintf(stderr, "qx768-sim: poll failed: %s\n", std::strerror(errno));
                return 1;
            }
            if (fds[0].revents & POLLIN)
                return 0;
            if (ready == 0) {
                endOfFrame();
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

private:
    bool readLine()
    {
        std::uint8_t buffer[512];
        const ssize_t n = ::read(line.dataFd(), buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) {
            if (line.isTcp()) {
                line.dropClient();
                pending.clear();
                return true;
            }
            std::fprintf(stderr, "qx768-sim: the line failed: %s\n", n == 0 ? "closed" : std::strerror(errno));
            return false;
        }
        if (n < 0) {
            // A pty reports EIO while no host has it open; wait for one.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        pending.insert(pending.end(), buffer, buffer + n);
        for (;;) {
            const std::size_t length = sim::requestLength(pending, options.recordFraming);
            if (length == 0 || pending.size() < length)
                break;
            const std::vector<std::uint8_t> request(pending.begin(), pending.begin() + static_cast<long>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            serve(request);
        }
        // Nothing the peer sends may grow the buffer without bound.
        if (pending.size() > sim::kMaxFrame)
            endOfFrame();
        return true;
    }

    // Silence (or an overlong run) ends a frame: what has not formed a
    // request is handed over as it is and then forgotten.
    void endOfFrame()
    {
        if (pending.empty())
            return;
        const std::vector<std::uint8_t> request = pending;
        pending.clear();
        serve(request);
    }

    void serve(const std::vector<std::uint8_t> &request)
    {
        if (options.echo)
            writeAll(line.dataFd(), request);
        std::string note;
        std::vector<std::uint8_t> answer = slave.handle(request, note);
        if (options.verbose)
            logLine("rx", request, answer.empty() ? note : std::string());
        const std::string applied = faults.apply(answer);
        if (answer.empty()) {
            if (options.verbose && !applied.empty())
                logLine("tx", answer, applied);
            return;
        }
        if (faults.delayMs() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.delayMs()));
        if (options.verbose)
            logLine("tx", answer, applied);
        if (!writeAll(line.dataFd(), answer) && line.isTcp())
            line.dropClient();
    }

    const sim::Options &options;
    sim::Line &line;
    sim::Memory memory;
    sim::Slave slave;
    sim::FaultLayer faults;
    std::vector<std::uint8_t> pending;
};

} // namespace

int main(int argc, char **argv)
{
    sim::Options options;
    std::string error;
    if (!sim::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qx768-sim: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::usage(), stdout);
        return 0;
    }
    if (pipe(g_signalPipe) != 0) {
        std::fprintf(stderr, "qx768-sim: cannot create a pipe: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    sim::Line line;
    if (!line.open(options, error)) {
        std::fprintf(stderr, "qx768-sim: %s\n", error.c_str());
        return 1;
    }
    // The first line is what the host opens, and nothing else.
    std::printf("%s\n", line.name().c_str());
    std::fflush(stdout);
    try {
        Server server(options, line);
        return server.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qx768-sim: %s\n", e.what());
        return 1;
    }
}
