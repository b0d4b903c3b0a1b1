#include "line.h"

#include "listening_endpoint.h"

#include "protocol/termios_speed.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

std::string lastError() { return std::strerror(errno); }

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

Line::~Line()
{
    if (fd >= 0)
        ::close(fd);
    if (ptySlave >= 0)
        ::close(ptySlave);
    if (listener >= 0)
        ::close(listener);
}

bool Line::open(const Options &o, std::string &error)
{
    switch (o.transport) {
    case Transport::Pty: return openPty(error);
    case Transport::Device: return openDevice(o, error);
    case Transport::TcpListen: return openTcp(o, error);
    case Transport::ModbusTcpListen: break; // served by libmodbus, not on a line
    }
    error = "not a line transport";
    return false;
}

bool Line::openPty(std::string &error)
{
    fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        error = "cannot create a pseudo-terminal: " + lastError();
        return false;
    }
    const char *path = ptsname(fd);
    if (path == nullptr) {
        error = "cannot name the pseudo-terminal: " + lastError();
        return false;
    }
    endpoint = path;
    // Keep the far side open in raw mode: the line then has no echo or line
    // editing, and stays up between the hosts that open and close it.
    ptySlave = ::open(path, O_RDWR | O_NOCTTY);
    termios t{};
    if (ptySlave < 0 || tcgetattr(ptySlave, &t) != 0) {
        error = "cannot open " + endpoint + ": " + lastError();
        return false;
    }
    cfmakeraw(&t);
    tcsetattr(ptySlave, TCSANOW, &t);
    setNonBlocking(fd);
    return true;
}

bool Line::openDevice(const Options &o, std::string &error)
{
    speed_t speed{};
    if (!qx768::termiosSpeed(o.baud, speed)) {
        error = "unsupported baud rate " + std::to_string(o.baud);
        return false;
    }
    fd = ::open(o.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open device " + o.device + ": " + lastError();
        return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = o.device + " is not a serial port: " + lastError();
        return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= o.dataBits == 7 ? CS7 : CS8;
    if (o.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = "cannot configure " + o.device + ": " + lastError();
        return false;
    }
    // A pseudo-terminal has no parity bit: it refuses one, or keeps none.
    if (o.parity != 'N') {
        termios wanted = t, now{};
        wanted.c_cflag |= PARENB | (o.parity == 'O' ? PARODD : 0);
        if (tcsetattr(fd, TCSANOW, &wanted) != 0 || tcgetattr(fd, &now) != 0 ||
            (now.c_cflag & (PARENB | PARODD)) != (wanted.c_cflag & (PARENB | PARODD))) {
            if (tcsetattr(fd, TCSANOW, &t) != 0) {
                error = "cannot set parity none on " + o.device + ": " + lastError();
                return false;
            }
            remark = o.device + " cannot take parity " + (o.parity == 'O' ? "odd" : "even") +
                     " (a pseudo-terminal has no parity bit): using none";
        }
    }
    endpoint = o.device;
    gap = serialGapMs(o.baud);
    return true;
}

bool Line::openTcp(const Options &o, std::string &error)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.listenPort));
    if (inet_pton(AF_INET, o.listenAddress.c_str(), &address.sin_addr) != 1) {
        error = "bad listen address " + o.listenAddress;
        return false;
    }
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        error = "cannot listen on " + o.listenAddress + ":" + std::to_string(o.listenPort) + ": " + lastError();
        return false;
    }
    if (listen(listener, o.maxConnections) != 0) {
        error = "cannot listen: " + lastError();
        return false;
    }
    return listeningEndpoint(listener, o.listenAddress, endpoint, error);
}

} // namespace sim
