#include "reply_pipe.h"

#include "sockets.h"

#include <stdexcept>

namespace sim {

namespace {

// Takes what is there without waiting; 0 or less when nothing is.
long receiveNow(int fd, std::uint8_t *into, std::size_t size)
{
#ifdef _WIN32
    u_long queued = 0;
    if (ioctlsocket(static_cast<SOCKET>(fd), FIONREAD, &queued) != 0 || queued == 0)
        return 0;
    return ::recv(static_cast<SOCKET>(fd), reinterpret_cast<char *>(into), static_cast<int>(size), 0);
#else
    return ::recv(fd, into, size, MSG_DONTWAIT);
#endif
}

void readAll(int fd, std::vector<std::uint8_t> *into)
{
    std::uint8_t buffer[512];
    for (;;) {
        const long n = receiveNow(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        if (into)
            into->insert(into->end(), buffer, buffer + n);
    }
}

} // namespace

ReplyPipe::ReplyPipe()
{
    if (!socketPair(ends))
        throw std::runtime_error("cannot create a socket pair for libmodbus");
}

ReplyPipe::~ReplyPipe()
{
    for (int fd : ends)
        if (fd >= 0)
            closeSocket(fd);
}

bool ReplyPipe::feed(const std::vector<std::uint8_t> &bytes)
{
#ifdef _WIN32
    // A request is far below what the connection buffers: this never waits.
    return ::send(static_cast<SOCKET>(ends[0]), reinterpret_cast<const char *>(bytes.data()),
                  static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
#else
    return ::send(ends[0], bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
#endif
}

std::vector<std::uint8_t> ReplyPipe::take()
{
    std::vector<std::uint8_t> bytes;
    readAll(ends[0], &bytes);
    return bytes;
}

void ReplyPipe::discardUnread()
{
    readAll(ends[1], nullptr);
}

} // namespace sim
