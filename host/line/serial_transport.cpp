/*
 * Runs the RTU line on a QSerialPort. Opening sets the port up step by step and stores it only
 * when every setting has been taken, then resets the timing state of the RTU base. After that the
 * base drives the exchange and calls back here to write a frame, to learn how long it stays on the
 * wire and to drop stale input. Input can wait in two places, the kernel's buffer and
 * QSerialPort's own.
 */
#include "line/serial_transport.h"

#include "protocol/wire_time.h"

#include "line/port_holder_posix.h"

#include <QSerialPort>

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Bounds QSerialPort's own buffer, which otherwise grows without limit; bytes beyond it wait in
// the kernel.
constexpr qint64 kReadBufferLimit = 4096;

// Hands the RTS switching to the kernel driver, with the delays in milliseconds. A driver without
// RS-485 support refuses the ioctl, and the port then does not open.
bool configureRs485(int fd, const LineSettings &s, QString &error)
{
    serial_rs485 conf{};
    conf.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    conf.delay_rts_before_send = static_cast<__u32>(s.rtsBeforeMs);
    conf.delay_rts_after_send = static_cast<__u32>(s.rtsAfterMs);
    if (ioctl(fd, TIOCSRS485, &conf) != 0) {
        error = QStringLiteral("%1: cannot switch to RS-485 mode: %2").arg(s.device, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

// A failed query counts as no bytes, so the caller then clears nothing.
bool bytesInKernel(int fd)
{
    int count = 0;
    return ioctl(fd, TIOCINQ, &count) == 0 && count > 0;
}

} // namespace

SerialTransport::SerialTransport(const LineSettings &s) : RtuTransport(s) {}

SerialTransport::~SerialTransport() = default;

bool SerialTransport::open(QString &error, QString &note)
{
    auto p = std::make_unique<QSerialPort>();
    p->setPortName(settings.device);
    p->setReadBufferSize(kReadBufferLimit);
    if (!p->open(QIODevice::ReadWrite)) {
        // QSerialPort reports a port locked by another program as a permission error, so only then
        // is a holder looked for. When none is found, the port's own error text stands.
        const QString owner = p->error() == QSerialPort::PermissionError ? portHolder(settings.device) : QString();
        error = QStringLiteral("cannot open %1: %2").arg(settings.device, owner.isEmpty() ? p->errorString() : owner);
        return false;
    }
    const auto failed = [&](const QString &setting) {
        error = QStringLiteral("cannot set %1 on %2: %3").arg(setting, settings.device, p->errorString());
        return false;
    };
    if (!p->setBaudRate(settings.baud))
        return failed(QStringLiteral("the baud rate %1").arg(settings.baud));
    if (!p->setDataBits(settings.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8))
        return failed(QStringLiteral("%1 data bits").arg(settings.dataBits));
    if (!p->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop))
        return failed(QStringLiteral("%1 stop bits").arg(settings.stopBits));
    if (!p->setFlowControl(QSerialPort::NoFlowControl))
        return failed(QStringLiteral("no flow control"));
    const QSerialPort::Parity parity = settings.parity == 'E'   ? QSerialPort::EvenParity
                                       : settings.parity == 'O' ? QSerialPort::OddParity
                                                                : QSerialPort::NoParity;
    // With 'E' on a device that refuses parity, the second call sets none, `note` tells the user
    // and the open goes on. If none was what the settings asked for, there is nothing to fall back
    // to and the open fails.
    if (!p->setParity(parity)) {
        const QString wanted = settings.parity == 'E' ? QStringLiteral("even") : QStringLiteral("odd");
        if (parity == QSerialPort::NoParity || !p->setParity(QSerialPort::NoParity))
            return failed(QStringLiteral("parity %1").arg(parity == QSerialPort::NoParity ? QStringLiteral("none") : wanted));
        note = QStringLiteral("%1 cannot take parity %2 (a pseudo-terminal has no parity bit): using none")
                   .arg(settings.device, wanted);
    }
    if (settings.rs485 && !configureRs485(static_cast<int>(p->handle()), settings, error))
        return false;
    // Until here `p` owns the port, so each early return closes it again.
    port = std::move(p);
    opened();
    return true;
}

void SerialTransport::close()
{
    port.reset();
}

bool SerialTransport::lost(QString &why) const
{
    // A line that was never opened, or was closed on purpose, does not count as lost. QSerialPort
    // gives ResourceError when the device disappears, as when an adapter is unplugged.
    if (!port || (port->isOpen() && port->error() != QSerialPort::ResourceError))
        return false;
    why = QStringLiteral("the device went away (%1)").arg(port->errorString());
    return true;
}

QString SerialTransport::describe() const
{
    return settings.device;
}

// The base adds this to the time the write returned, so the next silence starts at the frame's end
// on the wire.
qint64 SerialTransport::wireNs(int frameBytes) const
{
    // The port takes the frame into its buffer before the UART has sent it:
    // the frame ends on the wire its transmission time later.
    return qx768::wireNs(frameBytes, settings.bitsPerChar(), settings.baud);
}

bool SerialTransport::dropDeviceInput()
{
    // One question to the kernel answers for a quiet line, the rule: then
    // there is nothing to clear.
    const bool dropped = bytesInKernel(static_cast<int>(port->handle()));
    // Clears the kernel's input and QSerialPort's read buffer together.
    if (dropped)
        port->clear(QSerialPort::Input);
    return dropped;
}

bool SerialTransport::seesDeviceInput() const
{
    return true;
}

void SerialTransport::writeRaw(const QByteArray &bytes, int timeoutMs)
{
    // Written at once where the port takes it (a frame fits its buffer),
    // without first waiting to learn that it is writable.
    port->write(bytes);
    port->flush();
    // Only what the kernel did not take at once is waited for.
    if (port->bytesToWrite() > 0)
        port->waitForBytesWritten(timeoutMs);
}

QIODevice *SerialTransport::device() const
{
    return port.get();
}

} // namespace host
