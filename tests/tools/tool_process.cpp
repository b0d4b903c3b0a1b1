#include "tool_process.h"

#include <QElapsedTimer>
#include <QTcpServer>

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

QByteArray RawLine::ask(const QByteArray &request, int quietMs, int totalMs)
{
    char buffer[512];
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
        if (poll(&p, 1, wait > 0 ? wait : 0) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            reply.append(buffer, static_cast<int>(n));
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
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
