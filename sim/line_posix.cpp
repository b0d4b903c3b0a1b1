// A serial line on a POSIX system: a pseudo-terminal or a serial port, one
// descriptor waited on beside the stop signal; and the TCP listener.
#include "line.h"

#include "host_settings.h"
#include "listening_endpoint.h"

#include "protocol/termios_line.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// A pty reports EIO while no host has it open; look again after this long.
constexpr int kNoHostRetryMs = 20;

std::string lastError() { return std::strerror(errno); }

// Adds the flag to those already set, so the others survive.
void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Owns both descriptors. The open functions may return halfway through with one or both set; the
// destructor then closes whatever was opened.
class DescriptorLine : public SerialLine {
public:
    ~DescriptorLine() override
    {
        if (fd >= 0)
            ::close(fd);
        if (ptySlave >= 0)
            ::close(ptySlave);
    }
    LineRead read(std::uint8_t *into, std::size_t size, int timeoutMs, int stopFd, std::size_t &got,
                  std::string &why) override;
    Written write(const std::vector<std::uint8_t> &bytes, int stopFd) override
    {
        return writeBounded(fd, bytes, stopFd, kSerialWriteStallMs);
    }
    bool hostAtSettings(const Options &o, std::string &why) const override { return hostSettingsMatch(fd, o, why); }

    // Call one of these once on a fresh object: they assign the descriptors without closing
    // earlier ones.
    bool openPty(std::string &endpoint, std::string &error);
    bool openDevice(const Options &o, std::string &remark, std::string &error);

private:
    int fd = -1;
    int ptySlave = -1; // a pty's far side, held open
};

// The checks run in a fixed order: stop signal, then silence, then data. `got` is set only with
// Bytes and `why` only with Failed.
LineRead DescriptorLine::read(std::uint8_t *into, std::size_t size, int timeoutMs, int stopFd, std::size_t &got,
                              std::string &why)
{
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    // An interrupted poll is no failure: both revents stay 0, so it ends as Again below. Reporting
    // Silence instead could end a frame too early.
    if (ready < 0 && errno != EINTR) {
        why = "poll failed: " + lastError();
        return LineRead::Failed;
    }
    // Tested before the line, so a stop wins even when bytes are waiting.
    if (fds[0].revents & POLLIN)
        return LineRead::Stopped;
    if (ready == 0)
        return LineRead::Silence;
    // A hang-up or error also goes on to the read, whose result tells a lost line from a pty
    // without a host.
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        return LineRead::Again;
    const ssize_t n = ::read(fd, into, size);
    // End of file and unexpected errors are final. EIO is left out because a pty gives it whenever
    // no host has the far side open.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) {
        why = std::string("the line failed: ") + (n == 0 ? "closed" : lastError());
        return LineRead::Failed;
    }
    // While a hang-up lasts, poll returns at once, so without this pause the caller's loop would
    // spin.
    if (n < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kNoHostRetryMs));
        return LineRead::Again;
    }
    got = static_cast<std::size_t>(n);
    return LineRead::Bytes;
}

bool DescriptorLine::openPty(std::string &endpoint, std::string &error)
{
    // O_NOCTTY keeps the terminal from becoming the process's controlling one. The far side can be
    // opened only after grantpt and unlockpt.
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
    // Copied at once, since ptsname returns a buffer that a later call may overwrite.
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
    // Only the simulator's end becomes non-blocking; the held far side is never read or written
    // here.
    setNonBlocking(fd);
    return true;
}

bool DescriptorLine::openDevice(const Options &o, std::string &remark, std::string &error)
{
    // Checked before the open, so an unsupported rate leaves the device untouched.
    speed_t speed{};
    if (!qx768::termiosSpeed(o.baud, speed)) {
        error = "unsupported baud rate " + std::to_string(o.baud);
        return false;
    }
    // O_NONBLOCK also keeps the open itself from waiting for a modem's carrier signal.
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
    // Starts from the port's current settings, so fields not changed below keep their values.
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on; without CREAD no
    // bytes would arrive.
    t.c_cflag |= CLOCAL | CREAD;
    // The character size is a field of several bits, so it is cleared before CS7 or CS8 is put in.
    // Parity starts at none, one stop bit is the default, and hardware flow control is off.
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
        // Parity comes last, once everything else has been accepted, so a device that refuses it
        // can still open with none. That case only fills `remark`; Failed alone ends the open.
        const qx768::ParityTaken parity = qx768::setParityOrNone(fd, t, o.parity);
        if (parity == qx768::ParityTaken::Failed) {
            error = "cannot set parity none on " + o.device + ": " + lastError();
            return false;
        }
        if (parity == qx768::ParityTaken::NoneInstead)
            remark = o.device + " cannot take parity " + (o.parity == 'O' ? "odd" : "even") +
                     " (a pseudo-terminal has no parity bit): using none";
    }
    return true;
}

} // namespace

std::unique_ptr<SerialLine> openSerialLine(const Options &o, std::string &endpoint, std::string &remark,
                                           std::string &error)
{
    auto line = std::make_unique<DescriptorLine>();
    const bool opened = o.transport == Transport::Pty ? line->openPty(endpoint, error)
                                                      : line->openDevice(o, remark, error);
    // Dropping the line here closes whatever the failed open left behind; `error` is already set.
    if (!opened)
        return nullptr;
    // openPty sets `endpoint` itself, while openDevice does not receive it.
    if (o.transport == Transport::Device)
        endpoint = o.device;
    return line;
}

int listenForRtu(const Options &o, std::string &endpoint, std::string &error)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.listenPort));
    if (inet_pton(AF_INET, o.listenAddress.c_str(), &address.sin_addr) != 1) {
        error = "bad listen address " + o.listenAddress;
        return -1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Lets a restarted simulator bind its port again while old connections linger in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bool listening = false;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        error = "cannot listen on " + o.listenAddress + ":" + std::to_string(o.listenPort) + ": " + lastError();
    else if (listen(listener, o.maxConnections) != 0)
        error = "cannot listen: " + lastError();
    else
        listening = listeningEndpoint(listener, o.listenAddress, endpoint, error);
    // A socket that listens is still given up when its endpoint cannot be determined.
    if (listening)
        return listener;
    // Negative when socket itself failed; bind then failed on it too and filled in `error`.
    if (listener >= 0)
        ::close(listener);
    return -1;
}

} // namespace sim
