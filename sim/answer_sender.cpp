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

namespace {

bool writeTo(const AnswerLine &line, const std::vector<std::uint8_t> &bytes)
{
    return line.write ? line.write(bytes) : writeAll(line.fd, bytes);
}

} // namespace

bool sendAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request,
                std::vector<capture::ReplyPiece> pieces, const std::string &note)
{
    const auto received = std::chrono::steady_clock::now();
    if (line.verbose)
        logTraffic("rx", request, pieces.empty() ? note : std::string());
    std::vector<std::string> applied;
    bool anything = false;
    if (pieces.empty()) {
        // The fault generator draws for every request, answered or not, so
        // that a seed gives the same faults whatever is answered.
        std::vector<std::uint8_t> none;
        const std::string drawn = line.faults.apply(none);
        if (line.verbose && !drawn.empty())
            logTraffic("tx", none, drawn);
    }
    for (capture::ReplyPiece &p : pieces) {
        applied.push_back(line.faults.apply(p.bytes));
        anything = anything || !p.bytes.empty();
    }
    std::string comment;
    if (pieces.empty())
        comment = "not answered: " + note;
    else if (!anything)
        comment = "not answered: fault " + applied.front();
    line.capture.request(request, comment, line.connection);
    if (line.echo) {
        line.capture.answer(request, "echo of the request", line.connection);
        if (!writeTo(line, request))
            return false;
    }
    bool delayed = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::vector<std::uint8_t> &bytes = pieces[i].bytes;
        if (bytes.empty()) {
            if (line.verbose && !applied[i].empty())
                logTraffic("tx", bytes, applied[i]);
            continue;
        }
        if (!delayed && line.faults.delayMs() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(line.faults.delayMs()));
        delayed = true;
        std::this_thread::sleep_until(received + std::chrono::microseconds(pieces[i].delayUs));
        if (line.verbose)
            logTraffic("tx", bytes, applied[i]);
        line.capture.answer(bytes, applied[i].empty() ? std::string() : "fault: " + applied[i], line.connection);
        if (!writeTo(line, bytes))
            return false;
    }
    return true;
}

bool sendAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request, std::vector<std::uint8_t> answer,
                const std::string &note)
{
    std::vector<capture::ReplyPiece> pieces;
    if (!answer.empty())
        pieces.push_back({std::move(answer), 0});
    return sendAnswer(line, request, std::move(pieces), note);
}

} // namespace sim
