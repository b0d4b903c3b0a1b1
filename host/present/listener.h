// --listen DEVICE: qx768-poll as a bystander on a line another master
// drives. Nothing is ever sent: the line's bytes are read as they come,
// cut into frames (frame_splitter.h), paired into exchanges and decoded by
// the variables in force (listened_exchanges.h), and shown as --trace
// shows frames, or as JSON, and into a capture. It runs until Ctrl-C (or
// SIGTERM) or until the device goes away, then says what it saw.
#ifndef QX768_HOST_LISTENER_H
#define QX768_HOST_LISTENER_H

#include "cli/options.h"

#include <atomic>

namespace host {

// The exit status: 0 after a signal, ExitLine when the device cannot be
// opened or went away, ExitBadOptions when the capture cannot be created.
int listenToLine(const PollOptions &options, const std::atomic<bool> &stop);

} // namespace host

#endif
