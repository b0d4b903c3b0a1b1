/*
 * Serves the portable socket calls with plain POSIX ones: nothing needs starting, errors are read
 * from errno, and the pair is a Unix-domain one closed on exec.
 */
#include "sockets.h"

#include <cerrno>
#include <cstring>

namespace sim {

bool startSockets(std::string &) { return true; }

std::string socketErrorText() { return std::strerror(errno); }

bool socketPair(int ends[2]) { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0; }

} // namespace sim
