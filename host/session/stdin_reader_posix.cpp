/*
 * Waits for standard input with poll, then reads once, so a call returns after a bounded wait.
 */
#include "session/stdin_reader.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace host {

StdinRead readStdin(char *buffer, std::size_t size, int ms, std::size_t &count)
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    // An interrupted wait is no error: the caller gets Nothing and can look at its stop flag.
    if (ready < 0 && errno != EINTR)
        return StdinRead::End;
    if (ready <= 0)
        return StdinRead::Nothing;
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR)
        return StdinRead::Nothing;
    // 0 bytes after a ready poll is the end of the input.
    if (n <= 0)
        return StdinRead::End;
    count = static_cast<std::size_t>(n);
    return StdinRead::Bytes;
}

} // namespace host
