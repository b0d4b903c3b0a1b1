// The last step of every request: log it, let the fault layer change the
// answer, record both in the capture, and say when each piece goes out (the
// delay, a replay's timing). A serial line sends at once, waiting out the
// delay; a TCP connection queues the pieces (client_pool.h), so that a slow
// answer holds no other client.
#ifndef QX768_SIM_ANSWER_SENDER_H
#define QX768_SIM_ANSWER_SENDER_H

#include "fault_layer.h"
#include "replay_script.h"
#include "traffic_capture.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// How long a serial line may refuse bytes before the rest of an answer is
// dropped: a real line sends at its baud rate whether anyone listens, a
// pseudo-terminal whose host reads nothing fills up and would hold the
// simulator.
constexpr int kSerialWriteStallMs = 1000;

enum class Written { All, Dropped, Failed, Stopped };

// Writes the bytes to a descriptor, waiting while it is full, but never
// past `stallMs` without progress, and never once `stopFd` is readable.
// On Windows the descriptor is a socket.
Written writeBounded(int fd, const std::vector<std::uint8_t> &bytes, int stopFd, int stallMs);
// Waits until `until`, or until `stopFd` is readable: false then.
bool waitUntil(Clock::time_point until, int stopFd);

struct AnswerLine {
    FaultLayer &faults;
    TrafficCapture &capture;
    bool verbose = false;
    bool echo = false;   // repeat the request before the answer
    int connection = 0;  // TCP: the client's number, for the capture
};

// One piece of what goes out for a request, and when.
struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::string fault; // the faults applied, for the log and the capture
    bool echo = false; // the request repeated
    Clock::time_point due;
};

// The answer in pieces, each due its delay after `received` (a replay's);
// none for no answer, and then `note` says why. Logs the request, draws the
// faults, records the request in the capture; the pieces left empty by a
// fault are logged here and not returned.
std::vector<Outgoing> planAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request,
                                 std::vector<capture::ReplyPiece> pieces, const std::string &note,
                                 Clock::time_point received);
// The usual answer: one piece, at once (empty: none).
std::vector<Outgoing> planAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request,
                                 std::vector<std::uint8_t> answer, const std::string &note,
                                 Clock::time_point received);
// Logs and records a piece as it goes out.
void recordSent(TrafficCapture &capture, bool verbose, int connection, const Outgoing &piece);

// A serial line's way: each piece at its time, written by `write` (false
// when the line failed). False when the line failed or the stop came.
bool sendOnLine(const AnswerLine &line, const std::vector<Outgoing> &pieces, int stopFd,
                const std::function<bool(const std::vector<std::uint8_t> &)> &write);

} // namespace sim

#endif
