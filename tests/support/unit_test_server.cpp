#include "unit_test_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#ifndef QX768_UNIT_TEST_SERVER
#define QX768_UNIT_TEST_SERVER ""
#endif

namespace {

// One lock for the machine: every build tree's tests share the port.
const char lockPath[] = "/tmp/ostrel-qx768-libmodbus-unit-test-server-1502.lock";

// Whether a socket listens on 127.0.0.1:1502 (or on any address, port
// 1502), from the kernel's table; connecting to find out would use up the
// server's only connection.
bool portListened()
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray portHex = QByteArray::number(UnitTestServer::port, 16).toUpper().rightJustified(4, '0');
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local_address rem_address st ...; 0A is LISTEN.
        if (fields.size() < 4 || fields.at(3) != "0A")
            continue;
        const QByteArray local = fields.at(1);
        if (local == "0100007F:" + portHex || local == "00000000:" + portHex)
            return true;
    }
    return false;
}

} // namespace

QString UnitTestServer::program()
{
    const QByteArray fromEnvironment = qgetenv("QX768_UNIT_TEST_SERVER");
    return fromEnvironment.isEmpty() ? QStringLiteral(QX768_UNIT_TEST_SERVER) : QString::fromLocal8Bit(fromEnvironment);
}

QString UnitTestServer::missingReason()
{
    const QString path = program();
    if (path.isEmpty())
        return QStringLiteral("libmodbus's unit-test server was not found when configuring "
                              "(scripts/bootstrap-unit-test-server builds it; then configure again)");
    if (!QFileInfo(path).isExecutable())
        return QStringLiteral("libmodbus's unit-test server %1 is missing (scripts/bootstrap-unit-test-server "
                              "builds it)").arg(path);
    return {};
}

UnitTestServer::UnitTestServer(int waitMs)
{
    failure = missingReason();
    if (!failure.isEmpty())
        return;
    QElapsedTimer clock;
    clock.start();
    lockFd = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0) {
        failure = QStringLiteral("cannot open %1: %2").arg(QLatin1String(lockPath), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (clock.elapsed() > waitMs) {
            failure = QStringLiteral("port %1 stayed taken by another test's unit-test server").arg(port);
            return;
        }
        QThread::msleep(20);
    }
    // The lock is ours; anything else on the port is not one of these tests.
    while (portListened()) {
        if (clock.elapsed() > waitMs) {
            failure = QStringLiteral("127.0.0.1:%1 is taken by another program").arg(port);
            return;
        }
        QThread::msleep(20);
    }
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Line-buffered, so that what it printed is there however it ends.
    const QString stdbuf = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
    if (!stdbuf.isEmpty())
        process.start(stdbuf, {QStringLiteral("-oL"), program(), QStringLiteral("tcp")});
    else
        process.start(program(), {QStringLiteral("tcp")});
    if (!process.waitForStarted(5000)) {
        failure = QStringLiteral("%1 did not start: %2").arg(program(), process.errorString());
        return;
    }
    while (!portListened()) {
        if (process.state() == QProcess::NotRunning || clock.elapsed() > waitMs) {
            process.waitForFinished(1000);
            printed += process.readAll();
            failure = QStringLiteral("the unit-test server did not listen on port %1: %2")
                          .arg(port)
                          .arg(QString::fromLocal8Bit(printed));
            return;
        }
        process.waitForReadyRead(10);
    }
    listening = true;
}

QByteArray UnitTestServer::stop()
{
    if (process.state() != QProcess::NotRunning) {
        // Its client gone, it ends by itself; otherwise it is ended.
        if (!process.waitForFinished(listening ? 200 : 0)) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(1000);
        }
    }
    printed += process.readAll();
    listening = false;
    if (lockFd >= 0) {
        ::close(lockFd); // releases the lock
        lockFd = -1;
    }
    return printed;
}

UnitTestServer::~UnitTestServer()
{
    stop();
}
