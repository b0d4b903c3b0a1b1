/*
 * One worker thread shuttles bytes between two descriptors and times the pause from the end of a
 * forwarded answer to the next bytes from the host. start() opens both sides and launches the
 * thread, measure() and stop() steer it through atomic flags, and takeGaps() collects the results
 * under a mutex. The descriptors have no lock: they are set before the thread starts and closed
 * only after it is joined.
 */
#include "pty_relay.h"

#include "raw_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool writeAll(int fd, const char *bytes, ssize_t count)
{
    ssize_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(count - done));
        // Both relay ends are non-blocking, so a full buffer gives EAGAIN; wait up to 100 ms for
        // room, then retry from the same offset.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

PtyRelay::~PtyRelay()
{
    stop();
}

bool PtyRelay::start(const std::string &simulatorPath, std::string &error)
{
    simSide = ::open(simulatorPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (simSide < 0 || !makeRaw(simSide)) {
        error = "relay: cannot open " + simulatorPath;
        return false;
    }
    hostSide = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (hostSide < 0 || grantpt(hostSide) != 0 || unlockpt(hostSide) != 0 || ptsname(hostSide) == nullptr) {
        error = "relay: cannot create a pseudo-terminal";
        return false;
    }
    hostPath = ptsname(hostSide);
    // Without an open slave descriptor, poll on the master would report a hang-up at once and
    // run() would spin between hosts.
    hostKeep = ::open(hostPath.c_str(), O_RDWR | O_NOCTTY);
    if (hostKeep < 0 || !makeRaw(hostKeep)) {
        error = "relay: cannot open " + hostPath;
        return false;
    }
    worker = std::thread([this] { run(); });
    return true;
}

void PtyRelay::measure(bool on)
{
    measuring = on;
}

std::vector<double> PtyRelay::takeGaps()
{
    std::lock_guard<std::mutex> lock(gapsMutex);
    std::vector<double> out;
    out.swap(gaps);
    return out;
}

void PtyRelay::stop()
{
    // An idle worker sees the flag within one 100 ms poll. The join must come before the closes,
    // since run() uses the descriptors; setting them to -1 lets the destructor call this again
    // after an explicit stop().
    stopping = true;
    if (worker.joinable())
        worker.join();
    for (int *fd : {&hostSide, &hostKeep, &simSide}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PtyRelay::run()
{
    char buffer[4096];
    bool answered = false; // an answer went to the host and no request since
    long long answerEnd = 0;
    while (!stopping) {
        pollfd p[2] = {{hostSide, POLLIN, 0}, {simSide, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0)
            continue;
        if (p[0].revents & POLLIN) {
            // Taken before the read and the forwarding, so the relay's own work does not count in
            // the gap.
            const long long now = monotonicNs();
            const ssize_t n = ::read(hostSide, buffer, sizeof buffer);
            if (n > 0) {
                // Only the first chunk after an answer is timed, as `answered` is cleared below.
                // With answerEnd at 5,000,000 and now at 5,250,000, the gap stored is 250 us.
                if (answered && measuring) {
                    std::lock_guard<std::mutex> lock(gapsMutex);
                    gaps.push_back(static_cast<double>(now - answerEnd) / 1000.0);
                }
                answered = false;
                writeAll(simSide, buffer, n);
            }
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::read(simSide, buffer, sizeof buffer);
            if (n > 0 && writeAll(hostSide, buffer, n)) {
                // An answer may come in several chunks; each one moves the mark, so it ends up at
                // the last.
                answerEnd = monotonicNs();
                answered = true;
            }
        }
    }
}
