/*
 * Turns SIGINT and SIGTERM into a byte on a pipe, so that a server waiting on descriptors wakes
 * for a signal as it does for traffic.
 */
#include "stop_signal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace sim {

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // A signal handler may only make async-signal-safe calls, and write is one.
    const char c = 1;
    const ssize_t ignored = ::write(g_signalPipe[1], &c, 1);
    (void)ignored;
}

} // namespace

int installStopSignal(std::string &error)
{
    if (pipe(g_signalPipe) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a peer that has gone then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return g_signalPipe[0];
}

} // namespace sim
