/*
 * Puts a terminal line into raw mode at 115200 baud and moves whole byte counts over it with
 * blocking calls. open() must succeed first, as the transfers use its descriptor, which the
 * destructor closes.
 */
#include "raw_line.h"

#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

RawLine::~RawLine()
{
    if (fd >= 0)
        ::close(fd);
}

bool RawLine::open(const std::string &path)
{
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool RawLine::writeAll(const char *bytes, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(count - done));
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}

int RawLine::readExactly(char *bytes, int count, int timeoutMs)
{
    int done = 0;
    while (done < count) {
        // The timeout starts anew for each chunk: at 100 ms, a reply in three pieces may take
        // nearly 300 ms. Silence, end of file and an error all end in a short count.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::read(fd, bytes + done, static_cast<size_t>(count - done));
        if (n <= 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
