#include "stop_signal.h"

#include "sockets.h"

#include <windows.h>

namespace sim {

namespace {

int g_stopPair[2] = {-1, -1};

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onControl(DWORD)
{
    const char c = 1;
    ::send(static_cast<SOCKET>(g_stopPair[1]), &c, 1, 0);
    return TRUE;
}

} // namespace

int installStopSignal(std::string &error)
{
    if (!startSockets(error))
        return -1;
    if (!socketPair(g_stopPair)) {
        error = "cannot create a socket pair: " + socketErrorText();
        return -1;
    }
    SetConsoleCtrlHandler(onControl, TRUE);
    return g_stopPair[0];
}

} // namespace sim
