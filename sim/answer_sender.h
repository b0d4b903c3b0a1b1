// The last step of every request: log it, let the fault layer change the
// answer, wait the delay, and write what is left.
#ifndef QX768_SIM_ANSWER_SENDER_H
#define QX768_SIM_ANSWER_SENDER_H

#include "fault_layer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Writes all bytes, waiting while the descriptor is full; false when it fails.
// On Windows the descriptor is a socket.
bool writeAll(int fd, const std::vector<std::uint8_t> &bytes);

// Writes the bytes to the line; false when that failed.
using LineWriter = std::function<bool(const std::vector<std::uint8_t> &)>;

// `note` says why there is no answer, when `answer` is empty. False when the
// write failed.
bool sendAnswer(const LineWriter &write, FaultLayer &faults, bool verbose, const std::vector<std::uint8_t> &request,
                std::vector<std::uint8_t> answer, const std::string &note);
bool sendAnswer(int fd, FaultLayer &faults, bool verbose, const std::vector<std::uint8_t> &request,
                std::vector<std::uint8_t> answer, const std::string &note);

} // namespace sim

#endif
