/*
 * Runs one exchange at a time over a serial port or a TCP socket, both held as one QIODevice so
 * that reading and writing are shared. An RTU exchange drops stale input, waits out the silence,
 * writes, then collects the reply; bytes sent, received or dropped move quietSinceNs, from which
 * the next silence is counted. Modbus TCP skips these steps and hands the frame to its link
 * object. Without an open device an exchange returns an empty reply.
 */
#include "line/line.h"

#include "line/modbus_crc.h"
#include "line/modbus_tcp_link.h"
#include "line/wire_clock.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTcpSocket>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

constexpr qint64 kReadBufferLimit = 4096;
constexpr int kFlushLimitMs = 20;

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

// Input the driver holds that Qt has not read yet, which bytesAvailable() does not count. A
// failing ioctl counts as no input.
bool bytesInKernel(int fd)
{
    int count = 0;
    return ioctl(fd, TIOCINQ, &count) == 0 && count > 0;
}

} // namespace

Line::Line(const LineSettings &s) : settings(s), modbusTcp(std::make_unique<ModbusTcpLink>()) {}

Line::~Line() = default;

bool Line::open(QString &error, QString &note)
{
    if (!settings.tcpHost.isEmpty()) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(kReadBufferLimit);
        socket->connectToHost(settings.tcpHost, settings.tcpPort);
        // Connecting gets at least 3 s: a response timeout of 1000 ms still waits 3000, one of
        // 5000 waits 5000.
        if (!socket->waitForConnected(settings.responseTimeoutMs > 3000 ? settings.responseTimeoutMs : 3000)) {
            error = QStringLiteral("cannot connect to %1: %2").arg(name(), socket->errorString());
            return false;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        device = std::move(socket);
        // What crossed before the connection is unknown, so the first frame waits a full silence
        // too.
        quietSinceNs = wire_clock::nowNs();
        return true;
    }
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(settings.device);
    port->setReadBufferSize(kReadBufferLimit);
    if (!port->open(QIODevice::ReadWrite)) {
        error = QStringLiteral("cannot open %1: %2").arg(settings.device, port->errorString());
        return false;
    }
    // The port stays in the local pointer until every setting has been taken, so a failing return
    // closes it again.
    const auto failed = [&](const QString &setting) {
        error = QStringLiteral("cannot set %1 on %2: %3").arg(setting, settings.device, port->errorString());
        return false;
    };
    if (!port->setBaudRate(settings.baud))
        return failed(QStringLiteral("the baud rate %1").arg(settings.baud));
    if (!port->setDataBits(settings.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8))
        return failed(QStringLiteral("%1 data bits").arg(settings.dataBits));
    if (!port->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop))
        return failed(QStringLiteral("%1 stop bits").arg(settings.stopBits));
    if (!port->setFlowControl(QSerialPort::NoFlowControl))
        return failed(QStringLiteral("no flow control"));
    const QSerialPort::Parity parity = settings.parity == 'E'   ? QSerialPort::EvenParity
                                       : settings.parity == 'O' ? QSerialPort::OddParity
                                                                : QSerialPort::NoParity;
    if (!port->setParity(parity)) {
        const QString wanted = settings.parity == 'E' ? QStringLiteral("even") : QStringLiteral("odd");
        // None is tried only after even or odd was refused; open fails if that is refused too, and
        // the message names the parity first asked for.
        if (parity == QSerialPort::NoParity || !port->setParity(QSerialPort::NoParity))
            return failed(QStringLiteral("parity %1").arg(parity == QSerialPort::NoParity ? QStringLiteral("none") : wanted));
        note = QStringLiteral("%1 cannot take parity %2 (a pseudo-terminal has no parity bit): using none")
                   .arg(settings.device, wanted);
    }
    if (settings.rs485 && !configureRs485(static_cast<int>(port->handle()), settings, error))
        return false;
    device = std::move(port);
    quietSinceNs = wire_clock::nowNs();
    return true;
}

bool Line::lost(QString &why) const
{
    if (!device)
        return false;
    if (auto *socket = qobject_cast<QTcpSocket *>(device.get())) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            return false;
        why = QStringLiteral("the peer closed the connection");
        return true;
    }
    auto *port = qobject_cast<QSerialPort *>(device.get());
    if (port == nullptr || (port->isOpen() && port->error() != QSerialPort::ResourceError))
        return false;
    why = QStringLiteral("the device went away (%1)").arg(port->errorString());
    return true;
}

void Line::close()
{
    device.reset();
}

QString Line::name() const
{
    return settings.tcpHost.isEmpty() ? settings.device : QStringLiteral("%1:%2").arg(settings.tcpHost).arg(settings.tcpPort);
}

void Line::flushInput()
{
    // Bytes of an earlier, late reply must not be taken for this one. They
    // were on the line just now, so the silence runs from here.
    bool dropped = device->bytesAvailable() > 0;
    if (auto *port = qobject_cast<QSerialPort *>(device.get())) {
        // The kernel is asked before clear() empties it, or the dropped bytes would leave no trace
        // and the silence would not restart.
        dropped = bytesInKernel(static_cast<int>(port->handle())) || dropped;
        port->clear(QSerialPort::Input);
    }
    QElapsedTimer clock;
    clock.start();
    while ((device->bytesAvailable() > 0 || device->waitForReadyRead(0)) && clock.elapsed() < kFlushLimitMs) {
        device->readAll();
        dropped = true;
    }
    if (dropped)
        quietSinceNs = wire_clock::nowNs();
}

void Line::waitForSilence()
{
    // At 19200 baud with 11 bits a character the silence is 35 * 11 * 100000 / 19200 = 2005 us,
    // turned into nanoseconds here.
    wire_clock::waitUntil(quietSinceNs + 1000LL * settings.silenceUs());
}

void Line::noteSent(int frameBytes)
{
    // A serial port takes the frame into its buffer before the UART has sent
    // it: the frame ends on the wire its transmission time later.
    const bool serial = settings.tcpHost.isEmpty();
    // Eight bytes of 11 bits at 19200 baud take 88 / 19200 s, about 4.58 ms, so quietSinceNs may
    // lie ahead of the clock. Over TCP nothing is added.
    const qint64 wireNs = serial ? 1000000000LL * frameBytes * settings.bitsPerChar() / settings.baud : 0;
    quietSinceNs = wire_clock::nowNs() + wireNs;
}

QByteArray Line::readUpTo(int count, int firstByteMs)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (bytes.size() < count) {
        if (device->bytesAvailable() == 0) {
            // The first byte has one budget from the call on: with 1000 ms allowed and 300 gone,
            // 700 remain. After it each wait gets charTimeoutMs afresh.
            const int wait = bytes.isEmpty() ? static_cast<int>(firstByteMs - clock.elapsed()) : settings.charTimeoutMs;
            if (wait <= 0 || !device->waitForReadyRead(wait))
                break;
        }
        const QByteArray got = device->read(count - bytes.size());
        if (!got.isEmpty())
            quietSinceNs = wire_clock::nowNs();
        bytes += got;
        // An exception reply is 5 bytes however long the expected reply is, so stopping here saves
        // waiting out the character timeout for bytes that will not come.
        if (isExceptionReply(bytes))
            break;
    }
    return bytes;
}

Reply Line::exchange(const QByteArray &frame, int replyLength)
{
    Reply reply;
    if (!device)
        return reply;
    if (settings.modbusTcp) {
        // A gateway: the frame goes out as a Modbus TCP request and the
        // reply comes back as the RTU reply the driver expects.
        reply.bytes = modbusTcp->exchange(*device, frame, replyLength, settings.responseTimeoutMs);
        if (isExceptionReply(reply.bytes)) {
            reply.exception = true;
            reply.exceptionCode = static_cast<quint8>(reply.bytes.at(2));
        }
        return reply;
    }
    // Everything but the write itself is done before the wait, so that the
    // gap after the last reply byte is the silence and no more.
    flushInput();
    waitForSilence();
    device->write(frame);
    device->waitForBytesWritten(settings.responseTimeoutMs);
    noteSent(frame.size());
    // The echo is the frame itself and comes first; read by its exact length, it leaves the
    // reply's first bytes for the next call.
    if (settings.echo)
        readUpTo(frame.size(), settings.responseTimeoutMs);
    // noteSent() has already run, so a frame without a reply still holds back the next one.
    if (replyLength <= 0)
        return reply;
    // A timeout shows only as a short or empty reply. Just exception replies have their CRC
    // checked here, so the caller must judge the rest.
    reply.bytes = readUpTo(replyLength, settings.responseTimeoutMs);
    if (isExceptionReply(reply.bytes)) {
        reply.exception = true;
        reply.exceptionCode = static_cast<quint8>(reply.bytes.at(2));
    }
    return reply;
}
