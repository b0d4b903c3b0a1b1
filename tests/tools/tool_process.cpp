/*
 * Runs the built programs as child processes and plays the other end of their line. One part
 * starts a program and collects its output, or keeps the simulator alive for as long as its object
 * exists. Another talks raw bytes over a serial device, telling the end of a reply by its computed
 * length or by silence. The last is a TCP peer on a thread of its own, which cuts the incoming
 * stream into RTU requests and lets a caller's script choose each answer.
 */
#include "tool_process.h"

#include "support/frames.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

QString buildPath(const char *name)
{
    return QStringLiteral(QX768_BUILD_DIR "/") + QString::fromLatin1(name);
}

SimProcess::SimProcess(const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(buildPath("qx768-sim"), arguments);
    if (!process.waitForStarted(5000))
        return;
    QElapsedTimer clock;
    clock.start();
    // A wake-up may bring only part of the line, so this waits for a whole one. Without it in 5 s,
    // endpoint is not set.
    while (!process.canReadLine() && clock.elapsed() < 5000)
        process.waitForReadyRead(100);
    if (process.canReadLine())
        endpoint = QString::fromLocal8Bit(process.readLine()).trimmed();
}

SimProcess::~SimProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
}

RawLine::RawLine(const QString &path)
{
    // O_NONBLOCK lets the draining loop in exchange() end when nothing is left to read; O_NOCTTY
    // keeps the device from becoming the controlling terminal.
    fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

RawLine::~RawLine()
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

// Bytes of the Modbus RTU reply at the start of `bytes`: 0 while its function
// code and byte count are not yet in, -1 for a function code whose reply
// length is not known here.
int rtuReplyLength(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return 0;
    const int function = static_cast<quint8>(bytes.at(1));
    // An exception reply is address, function, code and two CRC bytes.
    if (function & 0x80)
        return 5;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 17:
    // Three bytes before the data and two of CRC: two registers give a byte count of 4, so 9 in
    // all.
    case 23: return bytes.size() < 3 ? 0 : 5 + static_cast<quint8>(bytes.at(2));
    case 5:
    case 6:
    case 15:
    case 16: return 8;
    case 22: return 10;
    default: return -1;
    }
}

} // namespace

QByteArray RawLine::ask(const QByteArray &request, int quietMs, int totalMs)
{
    return exchange(request, quietMs, totalMs, true);
}

QByteArray RawLine::askUntilSilence(const QByteArray &request, int quietMs, int totalMs)
{
    return exchange(request, quietMs, totalMs, false);
}

// Returns what arrived, even a partial reply, and nothing when the request could not be written
// whole. totalMs bounds the wait for the first byte; after that a gap of quietMs ends the reply.
QByteArray RawLine::exchange(const QByteArray &request, int quietMs, int totalMs, bool untilWholeReply)
{
    char buffer[512];
    // Bytes left from an earlier exchange would otherwise be taken for the start of this reply.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    if (::write(fd, request.constData(), static_cast<size_t>(request.size())) != request.size())
        return QByteArray();
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < totalMs) {
        pollfd p{fd, POLLIN, 0};
        const int wait = reply.isEmpty() ? totalMs - static_cast<int>(clock.elapsed()) : quietMs;
        // Clamped to 0 because poll() takes a negative timeout as no limit.
        if (poll(&p, 1, wait > 0 ? wait : 0) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            reply.append(buffer, static_cast<int>(n));
        // A function code of unknown length also gives -1, so such a reply ends by silence even in
        // ask().
        const int length = untilWholeReply ? rtuReplyLength(reply) : -1;
        if (length > 0 && reply.size() >= length)
            break;
    }
    return reply;
}

RunResult runProgram(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    p.start(program, arguments);
    RunResult r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        r.err = "did not finish";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

int freeTcpPort()
{
    // Port 0 lets the system pick an unused one; the server closes on return, so the caller can
    // bind the number.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Register a of station s reads as 1000 s + a, cut to 16 bits: station 2, address 5, count 2 gives
// 2005 and 2006, sent as 07 D5 07 D6. The request needs at least six bytes, and a count above 127
// would not fit the byte count.
QByteArray holdingRegistersReply(const QByteArray &request)
{
    const int station = static_cast<quint8>(request.at(0));
    const int address = static_cast<quint8>(request.at(2)) << 8 | static_cast<quint8>(request.at(3));
    const int count = static_cast<quint8>(request.at(4)) << 8 | static_cast<quint8>(request.at(5));
    QByteArray reply;
    reply.append(static_cast<char>(station)).append('\x03').append(static_cast<char>(2 * count));
    for (int k = 0; k < count; ++k) {
        const auto v = static_cast<quint16>(1000 * station + address + k);
        reply.append(static_cast<char>(v >> 8)).append(static_cast<char>(v & 0xFF));
    }
    return withCrc(reply);
}

namespace {

// Bytes of the RTU request at the start of `bytes`, or 0 while incomplete.
int requestLength(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return 0;
    const int function = static_cast<quint8>(bytes.at(1));
    // Functions 15 and 16 carry their byte count in the seventh byte; until it is in, the huge
    // length makes the result 0. Two registers written make 9 + 4 = 13 bytes.
    const int length = function == 15 || function == 16 ? (bytes.size() < 7 ? 1 << 20 : 9 + static_cast<quint8>(bytes.at(6))) : 8;
    return bytes.size() >= length ? length : 0;
}

} // namespace

ScriptedPeer::ScriptedPeer(Script s) : script(std::move(s))
{
    thread.reset(QThread::create([this] { serve(); }));
    thread->start();
    std::unique_lock<std::mutex> lock(mutex);
    // The port is known only once serve() listens; the predicate also covers a notification sent
    // before this wait.
    listeningChanged.wait(lock, [this] { return listening; });
    endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
}

ScriptedPeer::~ScriptedPeer()
{
    stop = true;
    thread->wait();
}

void ScriptedPeer::serve()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        port = server.serverPort();
        listening = true;
    }
    listeningChanged.notify_all();
    for (int connection = 0; !stop;) {
        if (!server.waitForNewConnection(50))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        QByteArray pending;
        bool flooding = false;
        const QByteArray garbage(1024, '\x55');
        while (!stop && socket->state() == QAbstractSocket::ConnectedState) {
            if (flooding) {
                socket->write(garbage);
                socket->waitForBytesWritten(50);
                socket->readAll();
                continue;
            }
            // waitForReadyRead() reports only new data, so bytes already buffered are checked for
            // first.
            if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(50))
                continue;
            pending += socket->readAll();
            int length;
            // One read may hold several requests or part of one; an incomplete tail stays in
            // pending for the next read.
            while (!flooding && (length = requestLength(pending)) > 0) {
                const QByteArray request = pending.left(length);
                pending.remove(0, length);
                // The request number runs on across connections, while pending and flooding start
                // afresh with each.
                const Answer answer = script(request, requestCount++, connection);
                if (!answer.bytes.isEmpty()) {
                    socket->write(answer.bytes);
                    socket->waitForBytesWritten(1000);
                }
                flooding = answer.flood;
                if (answer.close) {
                    socket->disconnectFromHost();
                    // The socket may already be closed at this point, and then there is no
                    // disconnection left to wait for.
                    if (socket->state() != QAbstractSocket::UnconnectedState)
                        socket->waitForDisconnected(1000);
                    break;
                }
            }
        }
        ++connection;
    }
}
