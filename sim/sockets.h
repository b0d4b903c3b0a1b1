// The few socket calls whose names or headers differ between POSIX and
// Winsock. A socket is held as an int on both, as libmodbus holds it.
#ifndef QX768_SIM_SOCKETS_H
#define QX768_SIM_SOCKETS_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

#ifdef _WIN32
using socket_length = int;
inline int closeSocket(int s) { return closesocket(static_cast<SOCKET>(s)); }
inline int pollSockets(pollfd *fds, std::size_t count, int timeoutMs)
{
    return WSAPoll(fds, static_cast<ULONG>(count), timeoutMs);
}
inline pollfd pollEntry(int s) { return pollfd{static_cast<SOCKET>(s), POLLIN, 0}; }
inline bool setNonBlocking(int s)
{
    u_long yes = 1;
    return ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &yes) == 0;
}
inline long sendSome(int s, const std::uint8_t *bytes, std::size_t count)
{
    return ::send(static_cast<SOCKET>(s), reinterpret_cast<const char *>(bytes), static_cast<int>(count), 0);
}
inline long receiveSome(int s, std::uint8_t *into, std::size_t size)
{
    return ::recv(static_cast<SOCKET>(s), reinterpret_cast<char *>(into), static_cast<int>(size), 0);
}
inline bool lastCallWouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR; }
#else
using socket_length = socklen_t;
inline int closeSocket(int s) { return ::close(s); }
inline int pollSockets(pollfd *fds, std::size_t count, int timeoutMs)
{
    return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}
inline pollfd pollEntry(int s) { return pollfd{s, POLLIN, 0}; }
inline bool setNonBlocking(int s) { return fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK) == 0; }
inline long sendSome(int s, const std::uint8_t *bytes, std::size_t count)
{
    return ::send(s, bytes, count, MSG_NOSIGNAL);
}
inline long receiveSome(int s, std::uint8_t *into, std::size_t size) { return ::recv(s, into, size, 0); }
inline bool lastCallWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
#endif

// Winsock wants starting once per process; elsewhere there is nothing to do.
bool startSockets(std::string &error);
// The last socket error, as text.
std::string socketErrorText();

// Two connected stream sockets, as socketpair makes them (on Windows, a
// loopback TCP connection). Both ends blocking; false when none can be had.
bool socketPair(int ends[2]);

} // namespace sim

#endif
