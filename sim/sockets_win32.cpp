/*
 * Provides the same socket calls on Winsock. Winsock has to be started before any socket is made,
 * so socketPair starts it itself and its caller need not call startSockets first. Failure is told
 * by the return value, and socketErrorText turns the thread's last Winsock error into text.
 */
#include "sockets.h"

namespace sim {

bool startSockets(std::string &error)
{
    // The static runs WSAStartup at the first call alone and keeps its result, so a failed start
    // is reported again by later calls.
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        error = "cannot start Winsock: error " + std::to_string(started);
    return started == 0;
}

std::string socketErrorText()
{
    const int code = WSAGetLastError();
    char text[256] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                       text, sizeof text, nullptr) == 0)
        return "Winsock error " + std::to_string(code);
    // System messages end in a line break, which would split a one-line message.
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Winsock has no socketpair: a listener on a loopback port of the system's
// choosing, a connection to it, and the accepted end.
bool socketPair(int ends[2])
{
    std::string ignored;
    if (!startSockets(ignored))
        return false;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return false;
    // The port stays 0, which lets the system choose one; getsockname then writes the chosen port
    // back into address, where connect needs it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    SOCKET a = INVALID_SOCKET, b = INVALID_SOCKET;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
        a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The connection completes against the listener's backlog, so one thread can connect first
        // and accept afterwards.
        if (a != INVALID_SOCKET && connect(a, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            b = accept(listener, nullptr, nullptr);
    }
    closesocket(listener);
    if (b == INVALID_SOCKET) {
        if (a != INVALID_SOCKET)
            closesocket(a);
        return false;
    }
    const BOOL yes = TRUE;
    for (SOCKET s : {a, b})
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes), sizeof yes);
    ends[0] = static_cast<int>(a);
    ends[1] = static_cast<int>(b);
    return true;
}

} // namespace sim
