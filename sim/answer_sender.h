// The last step of every request: log it, let the fault layer change the
// answer, record both in the capture, wait the delay, and write what is
// left.
#ifndef QX768_SIM_ANSWER_SENDER_H
#define QX768_SIM_ANSWER_SENDER_H

#include "fault_layer.h"
#include "replay_script.h"
#include "traffic_capture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Writes all bytes, waiting while the descriptor is full; false when it fails.
// On Windows the descriptor is a socket.
bool writeAll(int fd, const std::vector<std::uint8_t> &bytes);

struct AnswerLine {
    int fd;
    FaultLayer &faults;
    TrafficCapture &capture;
    bool verbose = false;
    bool echo = false;   // repeat the request before the answer
    int connection = 0;  // Modbus TCP: the client's number, for the capture
    // Writes to a line that is no descriptor (a COM port on Windows) in place
    // of writeAll(fd); false when that failed.
    std::function<bool(const std::vector<std::uint8_t> &)> write = nullptr;
};

// The answer in pieces, each sent its delay after the request (a replay);
// none for no answer, and then `note` says why. False when a write failed.
bool sendAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request,
                std::vector<capture::ReplyPiece> pieces, const std::string &note);
// The usual answer: one piece, at once (empty: none).
bool sendAnswer(const AnswerLine &line, const std::vector<std::uint8_t> &request, std::vector<std::uint8_t> answer,
                const std::string &note);

} // namespace sim

#endif
