// --replay: the answers of a captured slave in place of the memory's. For
// each request the reply that followed the same request bytes in the
// capture (replay_script.h), with its delays under --replay-timing (each at
// most kMaxDelayMs); a request the capture never had gets exception 4
// (server device failure) or, with --replay-unknown silence, no answer.
// Frames are in RTU form; the Modbus TCP server converts them.
//
// The capture is read as a stream, never whole, up to kMaxReplayFileBytes;
// the stop (Ctrl-C) ends the reading.
#ifndef QX768_SIM_REPLAYER_H
#define QX768_SIM_REPLAYER_H

#include "options.h"
#include "replay_script.h"

#include <memory>
#include <string>

namespace sim {

constexpr std::uint64_t kMaxReplayFileBytes = 256ULL << 20;

struct ReplayAnswer {
    std::vector<capture::ReplyPiece> pieces; // empty: no answer, `note` says why
    std::string note;
};

class Replayer {
public:
    enum class Loaded { Ok, Refused, Stopped };
    // Reads the capture, looking at `stopFd` between its pieces; Refused
    // with a one-line message.
    Loaded load(const Options &options, int stopFd, std::string &error);
    ReplayAnswer answer(const std::vector<std::uint8_t> &rtuRequest);
    const capture::ReplayTable &script() const { return *table; }

private:
    std::unique_ptr<capture::ReplayTable> table;
    bool timing = false;
    ReplayUnknown unknown = ReplayUnknown::Exception;
};

} // namespace sim

#endif
