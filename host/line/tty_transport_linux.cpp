/*
 * Sets up a Linux serial device for raw binary traffic and moves bytes between it and a private
 * buffer. Only waitReadable reads the device; readRaw hands out what the buffer holds, so a caller
 * has to wait before it can take anything new. A device error met while waiting or writing is kept
 * in gone, which stops further waits and writes and is what lost reports. Opening again clears it.
 */
#include "line/tty_transport_linux.h"

#include "protocol/termios_line.h"
#include "protocol/wire_time.h"

#include "line/port_holder_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace host {

namespace {

// The most read from the device in one call, and so the most held.
constexpr int kReadChunk = 4096;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TtyTransport::~TtyTransport()
{
    close();
}

bool TtyTransport::takes(const LineSettings &settings)
{
    speed_t speed;
    return qx768::termiosSpeed(settings.baud, speed);
}

QString TtyTransport::inUse() const
{
    const QString holder = portHolder(settings.device);
    return holder.isEmpty() ? QStringLiteral("the port is in use") : holder;
}

bool TtyTransport::fail(QString &error, const QString &what)
{
    // The caller has built the message, errno text included, before close runs and can change
    // errno.
    error = what;
    close();
    return false;
}

bool TtyTransport::open(QString &error, QString &note)
{
    const QByteArray path = settings.device.toLocal8Bit();
    // O_NONBLOCK keeps the open from waiting for a carrier, and later makes a full or empty port
    // answer EAGAIN, so that poll alone decides how long to wait. O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Another program holds the port: by the exclusive mode (EBUSY, only
    // root opens past it) or the advisory lock.
    if (fd < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(settings.device, errno == EBUSY ? inUse() : errnoText());
        return false;
    }
    // LOCK_NB turns a lock held elsewhere into an immediate EWOULDBLOCK instead of a wait for its
    // holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(error, QStringLiteral("cannot open %1: %2").arg(settings.device, errno == EWOULDBLOCK ? inUse() : errnoText()));
    ioctl(fd, TIOCEXCL);
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return fail(error, QStringLiteral("cannot open %1: %2").arg(settings.device, errnoText()));
    // Frames are binary, so echo, line editing, signal characters and CR/LF translation must all
    // be off. This also sets 8 data bits and no parity, so the character format has to be chosen
    // after it.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD);
    // With software flow control on, the data bytes 0x11 and 0x13 would be taken as start and stop
    // signals.
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
    if (settings.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t speed = B19200;
    qx768::termiosSpeed(settings.baud, speed);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // A setting that does not stick is one the device cannot take (a
    // pseudo-terminal keeps neither a parity bit nor 7 data bits).
    termios now{};
    // tcsetattr reports success when it could make any of the changes, so the settings are read
    // back and compared one by one below.
    if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &now) != 0) {
        const QString what = settings.dataBits != 8 ? QStringLiteral("%1 data bits").arg(settings.dataBits)
                                                    : QStringLiteral("the baud rate %1").arg(settings.baud);
        return fail(error, QStringLiteral("cannot set %1 on %2: %3").arg(what, settings.device, errnoText()));
    }
    if (cfgetospeed(&now) != speed)
        return fail(error, QStringLiteral("cannot set the baud rate %1 on %2").arg(settings.baud).arg(settings.device));
    if ((now.c_cflag & CSIZE) != (t.c_cflag & CSIZE))
        return fail(error, QStringLiteral("cannot set %1 data bits on %2").arg(settings.dataBits).arg(settings.device));
    if ((now.c_cflag & CSTOPB) != (t.c_cflag & CSTOPB))
        return fail(error, QStringLiteral("cannot set %1 stop bits on %2").arg(settings.stopBits).arg(settings.device));
    // Parity comes last, with t still set to none: the other settings are already proven, and a
    // device that refuses parity can run without it and leave a note instead of failing the open.
    if (settings.parity == 'E' || settings.parity == 'O') {
        const qx768::ParityTaken parity = qx768::setParityOrNone(fd, t, settings.parity);
        if (parity == qx768::ParityTaken::Failed)
            return fail(error, QStringLiteral("cannot set parity none on %1: %2").arg(settings.device, errnoText()));
        if (parity == qx768::ParityTaken::NoneInstead)
            note = QStringLiteral("%1 cannot take parity %2 (a pseudo-terminal has no parity bit): using none")
                       .arg(settings.device, settings.parity == 'E' ? QStringLiteral("even") : QStringLiteral("odd"));
    }
    // Unlike parity, this has no fallback: a driver that refuses the mode fails the open.
    if (settings.rs485) {
        serial_rs485 conf{};
        conf.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        conf.delay_rts_before_send = static_cast<__u32>(settings.rtsBeforeMs);
        conf.delay_rts_after_send = static_cast<__u32>(settings.rtsAfterMs);
        if (ioctl(fd, TIOCSRS485, &conf) != 0)
            return fail(error, QStringLiteral("%1: cannot switch to RS-485 mode: %2").arg(settings.device, errnoText()));
    }
    // Drops what arrived before the line had its settings, then clears the state of an earlier
    // opening, so that opened() starts with an empty buffer and no recorded error.
    tcflush(fd, TCIOFLUSH);
    buffer.clear();
    readAt = 0;
    gone.clear();
    opened();
    return true;
}

void TtyTransport::close()
{
    if (fd >= 0)
        ::close(fd); // the lock goes with the descriptor
    fd = -1;
    buffer.clear();
    readAt = 0;
}

bool TtyTransport::lost(QString &why) const
{
    if (fd < 0 || gone.isEmpty())
        return false;
    why = QStringLiteral("the device went away (%1)").arg(gone);
    return true;
}

QString TtyTransport::describe() const
{
    return settings.device;
}

bool TtyTransport::waitReadable(int ms)
{
    // Buffered bytes count before the device's state, so what was read ahead of a failure can
    // still be taken.
    if (readable() > 0)
        return true;
    if (fd < 0 || !gone.isEmpty())
        return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (n <= 0)
        return false;
    // POLLIN is tested first because a hang-up can come together with unread data, which is then
    // still read.
    if ((p.revents & POLLIN) == 0) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            gone = QStringLiteral("hung up");
        return false;
    }
    // What the kernel holds, in one call.
    if (readAt > 0) {
        buffer.remove(0, readAt);
        readAt = 0;
    }
    char chunk[kReadChunk];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0)
        buffer.append(chunk, static_cast<int>(got));
    // EAGAIN and EINTR only mean that nothing was read this time; another error marks the device
    // as gone.
    if (got < 0 && errno != EAGAIN && errno != EINTR)
        gone = errnoText();
    return got > 0;
}

QByteArray TtyTransport::readRaw(qint64 most)
{
    const int n = static_cast<int>(qMin<qint64>(most, readable()));
    if (n <= 0)
        return QByteArray();
    // Taking everything shares the buffer's data instead of copying it, and clearing the buffer
    // afterwards leaves the result intact. A partial take moves readAt only: of 8 bytes, taking 3
    // returns the first 3 and leaves 5 readable.
    QByteArray out = readAt == 0 && n == buffer.size() ? buffer : buffer.mid(readAt, n);
    readAt += n;
    if (readAt == buffer.size()) {
        buffer.clear();
        readAt = 0;
    }
    return out;
}

void TtyTransport::writeRaw(const QByteArray &bytes, int timeoutMs)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0 && fd >= 0 && gone.isEmpty()) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n > 0) {
            // The port may take part of a frame: after 5 of 8 bytes, the next pass offers the last
            // 3.
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            gone = errnoText();
            return;
        }
        // The port's buffer is full: wait until it takes more.
        pollfd q{fd, POLLOUT, 0};
        // The timeout applies to each wait for room and starts anew after a partial write. When it
        // runs out the rest is left unsent, and the device is not marked as gone.
        if (::poll(&q, 1, timeoutMs) <= 0)
            return;
    }
}

qint64 TtyTransport::wireNs(int frameBytes) const
{
    // The port takes the frame into its buffer before the UART has sent it:
    // the frame ends on the wire its transmission time later.
    return qx768::wireNs(frameBytes, settings.bitsPerChar(), settings.baud);
}

bool TtyTransport::dropDeviceInput()
{
    // One question to the kernel answers for a quiet line, the rule: then
    // there is nothing to clear.
    int count = 0;
    // A failed query counts as a quiet line; true is returned only when the kernel reported
    // waiting bytes.
    if (ioctl(fd, TIOCINQ, &count) != 0 || count <= 0)
        return false;
    tcflush(fd, TCIFLUSH);
    return true;
}

} // namespace host
