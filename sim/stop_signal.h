// How the simulator learns that it is to stop (Ctrl-C, a termination
// request): a descriptor that becomes readable, which the servers wait on
// beside their line. On POSIX systems a pipe written by the signal handler;
// on Windows a socket (the servers wait on sockets there) written by the
// console's control handler.
#ifndef QX768_SIM_STOP_SIGNAL_H
#define QX768_SIM_STOP_SIGNAL_H

#include <string>

namespace sim {

// Installs the handlers; the descriptor, or -1 with a one-line message.
int installStopSignal(std::string &error);

} // namespace sim

#endif
