#include "reply_pipe.h"

#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

void readAll(int fd, std::vector<std::uint8_t> *into)
{
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return;
        if (into)
            into->insert(into->end(), buffer, buffer + n);
    }
}

} // namespace

ReplyPipe::ReplyPipe()
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("cannot create a socket pair for libmodbus");
}

ReplyPipe::~ReplyPipe()
{
    for (int fd : ends)
        if (fd >= 0)
            ::close(fd);
}

bool ReplyPipe::feed(const std::vector<std::uint8_t> &bytes)
{
    return ::send(ends[0], bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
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
