/*
 * Plans what goes out for one request and when, and carries it out for a serial line. planAnswer
 * runs the reply pieces through the fault layer, records the request and returns what is left with
 * due times; sendOnLine then waits for each piece, records it and hands it to the caller's write
 * function. Both waiting loops, in waitUntil and writeBounded, poll the stop descriptor along the
 * way, so that a long delay or a full line does not hold up a stop.
 */
#include "answer_sender.h"

#include "sockets.h"
#include "traffic_log.h"

#include <algorithm>
#include <cerrno>

namespace sim {

namespace {

// The longest single wait: the stop is looked at at least this often even
// where a system's poll missed it.
constexpr int kLongestWaitMs = 500;

// The cast drops the fraction, so 1 is added: with 0.4 ms left the wait is 1 ms, not a run of zero
// waits until the time has come. A time past by a millisecond or more gives 0.
int msUntil(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left + 1, kLongestWaitMs)));
}

bool stopped(int stopFd, int waitMs)
{
    pollfd p = pollEntry(stopFd);
    return pollSockets(&p, 1, waitMs) > 0 && (p.revents & POLLIN);
}

} // namespace

bool waitUntil(Clock::time_point until, int stopFd)
{
    while (Clock::now() < until)
        if (stopped(stopFd, msUntil(until)))
            return false;
    // A due time already past skips the loop, so the stop needs this one look without waiting.
    return !stopped(stopFd, 0);
}

Written writeBounded(int fd, const std::vector<std::uint8_t> &bytes, int stopFd, int stallMs)
{
    std::size_t done = 0;
    auto giveUp = Clock::now() + std::chrono::milliseconds(stallMs);
    while (done < bytes.size()) {
#ifdef _WIN32
        const long n = sendSome(fd, bytes.data() + done, bytes.size() - done);
#else
        const long n = ::write(fd, bytes.data() + done, bytes.size() - done);
#endif
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            // Progress restarts the allowance: it limits the time without any byte taken, not the
            // whole write.
            giveUp = Clock::now() + std::chrono::milliseconds(stallMs);
            continue;
        }
        if (n == 0 || !lastCallWouldBlock())
            return Written::Failed;
        if (Clock::now() >= giveUp)
            return Written::Dropped;
        pollfd p[2] = {pollEntry(stopFd), pollEntry(fd)};
        p[1].events = POLLOUT;
        // Only the stop is read from the result; whether the descriptor has room is found by
        // writing again.
        if (pollSockets(p, 2, msUntil(giveUp)) > 0 && (p[0].revents & POLLIN))
            return Written::Stopped;
    }
    return Written::All;
}

std::vector<Outgoing> planAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request,
                                 std::vector<capture::ReplyPiece> pieces, const std::string &note,
                                 Clock::time_point received)
{
    if (line.verbose)
        logTraffic("rx", request, pieces.empty() ? note : std::string());
    if (pieces.empty()) {
        // The fault generator draws for every request, answered or not, so
        // that a seed gives the same faults whatever is answered.
        std::vector<std::uint8_t> none;
        const std::string drawn = line.faults.apply(none);
        if (line.verbose && !drawn.empty())
            logTraffic("tx", none, drawn);
    }
    std::vector<std::string> applied;
    bool anything = false;
    for (capture::ReplyPiece &p : pieces) {
        applied.push_back(line.faults.apply(p.bytes));
        anything = anything || !p.bytes.empty();
    }
    std::string comment;
    if (pieces.empty())
        comment = "not answered: " + note;
    else if (!anything)
        comment = "not answered: fault " + applied.front();
    // Comes after the faults are drawn, because the comment may name the one that left no answer.
    line.capture.request(request, comment, line.connection);
    std::vector<Outgoing> out;
    if (line.echo)
        out.push_back({request, std::string(), true, received});
    const auto delay = received + std::chrono::milliseconds(line.faults.delayMs());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].bytes.empty()) {
            if (line.verbose && !applied[i].empty())
                logTraffic("tx", pieces[i].bytes, applied[i]);
            continue;
        }
        const auto at = received + std::chrono::microseconds(pieces[i].delayUs);
        // The later of the two times counts, not their sum: with a delay of 100 ms, a piece at 20
        // ms goes out at 100 ms and one at 250 ms stays at 250 ms.
        out.push_back({std::move(pieces[i].bytes), applied[i], false, std::max(delay, at)});
    }
    return out;
}

std::vector<Outgoing> planAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request,
                                 std::vector<std::uint8_t> answer, const std::string &note, Clock::time_point received)
{
    std::vector<capture::ReplyPiece> pieces;
    if (!answer.empty())
        pieces.push_back({std::move(answer), 0});
    return planAnswer(line, request, std::move(pieces), note, received);
}

void recordSent(TrafficCapture &capture, bool verbose, int connection, const Outgoing &piece)
{
    if (piece.echo) {
        capture.answer(piece.bytes, "echo of the request", connection);
        return;
    }
    if (verbose)
        logTraffic("tx", piece.bytes, piece.fault);
    capture.answer(piece.bytes, piece.fault.empty() ? std::string() : "fault: " + piece.fault, connection);
}

bool sendOnLine(const AnswerLine &line, const std::vector<Outgoing> &pieces, int stopFd,
                const std::function<bool(const std::vector<std::uint8_t> &)> &write)
{
    for (const Outgoing &p : pieces) {
        if (!waitUntil(p.due, stopFd))
            return false;
        // Recorded before the write, so the capture also holds a piece whose write then fails.
        recordSent(line.capture, line.verbose, line.connection, p);
        if (!write(p.bytes))
            return false;
    }
    return true;
}

} // namespace sim
