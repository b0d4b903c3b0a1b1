#include "answer_sender.h"

#include "traffic_log.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kWriteWaitMs = 100;

} // namespace

bool writeAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, kWriteWaitMs);
        } else {
            return false;
        }
    }
    return true;
}

bool sendAnswer(int fd, FaultLayer &faults, bool verbose, const std::vector<std::uint8_t> &request,
                std::vector<std::uint8_t> answer, const std::string &note)
{
    if (verbose)
        logTraffic("rx", request, answer.empty() ? note : std::string());
    const std::string applied = faults.apply(answer);
    if (answer.empty()) {
        if (verbose && !applied.empty())
            logTraffic("tx", answer, applied);
        return true;
    }
    if (faults.delayMs() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(faults.delayMs()));
    if (verbose)
        logTraffic("tx", answer, applied);
    return writeAll(fd, answer);
}

} // namespace sim
