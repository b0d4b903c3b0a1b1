/*
 * Sets up a pseudo-terminal pair in which put and take work on the master end while a Modbus
 * master opens the other end by its path.
 */
#include "fake_rtu_line.h"

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

FakeRtuLine::FakeRtuLine()
{
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname(fd) == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    devicePath = ptsname(fd);
    keepOpen = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (keepOpen < 0 || tcgetattr(keepOpen, &t) != 0) {
        ::close(fd);
        return;
    }
    // Raw mode stops the terminal layer from echoing or translating bytes, which would corrupt
    // binary frames.
    cfmakeraw(&t);
    tcsetattr(keepOpen, TCSANOW, &t);
    // With O_NONBLOCK, take returns an empty array at once when nothing has been written.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Assigned last, so ok() stays false after any failure above.
    master = fd;
}

FakeRtuLine::~FakeRtuLine()
{
    if (keepOpen >= 0)
        ::close(keepOpen);
    if (master >= 0)
        ::close(master);
}

bool FakeRtuLine::put(const QByteArray &bytes)
{
    return ::write(master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

QByteArray FakeRtuLine::take()
{
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, static_cast<int>(n)) : QByteArray();
}
