#include "answer_sender.h"

#include "sockets.h"
#include "traffic_log.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace sim {

namespace {

constexpr int kWriteWaitMs = 100;

} // namespace

bool writeAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        const int n = ::send(static_cast<SOCKET>(fd), reinterpret_cast<const char *>(bytes.data() + done),
                             static_cast<int>(bytes.size() - done), 0);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
#else
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, kWriteWaitMs);
        } else {
            return false;
        }
#endif
    }
    return true;
}

bool sendAnswer(int fd, FaultLayer &faults, bool verbose, const std::vector<std::uint8_t> &request,
                std::vector<std::uint8_t> answer, const std::string &note)
{
    return sendAnswer([fd](const std::vector<std::uint8_t> &bytes) { return writeAll(fd, bytes); }, faults, verbose,
                      request, std::move(answer), note);
}

bool sendAnswer(const LineWriter &write, FaultLayer &faults, bool verbose, const std::vector<std::uint8_t> &request,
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
    return write(answer);
}

} // namespace sim
