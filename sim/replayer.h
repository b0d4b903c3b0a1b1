// --replay: the answers of a captured slave in place of the memory's. For
// each request the reply that followed the same request bytes in the
// capture (replay_script.h), with its delays under --replay-timing; a
// request the capture never had gets exception 4 (server device failure)
// or, with --replay-unknown silence, no answer. Frames are in RTU form;
// the Modbus TCP server converts them.
#ifndef QX768_SIM_REPLAYER_H
#define QX768_SIM_REPLAYER_H

#include "options.h"
#include "replay_script.h"

#include <memory>
#include <string>

namespace sim {

struct ReplayAnswer {
    std::vector<capture::ReplyPiece> pieces; // empty: no answer, `note` says why
    std::string note;
};

class Replayer {
public:
    // Reads the capture; false with a one-line message.
    bool load(const Options &options, std::string &error);
    ReplayAnswer answer(const std::vector<std::uint8_t> &rtuRequest);

private:
    std::unique_ptr<capture::ReplayTable> table;
    bool timing = false;
    ReplayUnknown unknown = ReplayUnknown::Exception;
};

} // namespace sim

#endif
