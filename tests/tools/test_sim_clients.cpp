// qx768-sim as a stand-in for a device, and under clients that misbehave:
// raw bytes over loopback sockets and its pty, every wait bounded.
#include "support/frames.h"
#include "support/hex.h"
#include "tool_process.h"


#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

int portOf(const QString &endpoint) { return endpoint.section(QLatin1Char(':'), -1).toInt(); }

// A raw loopback connection; -1 when it cannot be made.
int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

// What arrives until `quietMs` of silence after the first byte, or within
// `totalMs` in all.
QByteArray readSome(int fd, int quietMs, int totalMs)
{
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    char buffer[512];
    while (clock.elapsed() < totalMs) {
        pollfd p{fd, POLLIN, 0};
        const int left = totalMs - static_cast<int>(clock.elapsed());
        if (poll(&p, 1, reply.isEmpty() ? std::max(left, 0) : quietMs) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<int>(n));
    }
    return reply;
}

QByteArray ask(int fd, const QByteArray &request, int quietMs = 100, int totalMs = 3000)
{
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size())
        return QByteArray();
    return readSome(fd, quietMs, totalMs);
}

// True when the peer closes the connection within `totalMs`.
bool closedWithin(int fd, int totalMs)
{
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (clock.elapsed() < totalMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            return true;
    }
    return false;
}

// Ends the simulator as Ctrl-C does; true when it exits 0 within `totalMs`.
bool interruptEnds(SimProcess &sim, int totalMs)
{
    const qint64 pid = sim.process.processId();
    if (sim.process.state() != QProcess::Running || pid <= 0)
        return false; // ended already: 0 would name the test's own group
    ::kill(static_cast<pid_t>(pid), SIGINT);
    return sim.process.waitForFinished(totalMs) && sim.process.exitStatus() == QProcess::NormalExit &&
           sim.process.exitCode() == 0;
}

// The two TCP transports, each with a read of holding register 2 of
// station 1 and its answer.
struct Transport {
    const char *name;
    const char *option;
    QByteArray read;
    QByteArray answer;
    QByteArray bigRead; // 125 registers: a long answer
};

std::vector<Transport> transports()
{
    return {
        {"modbus-tcp", "--modbus-tcp-listen", hex("00 07 00 00 00 06 01 03 00 02 00 01"),
         hex("00 07 00 00 00 05 01 03 02 03 EA"), hex("00 01 00 00 00 06 01 03 00 00 00 7D")},
        {"rtu-over-tcp", "--tcp-listen", withCrc("01 03 00 02 00 01"), withCrc("01 03 02 03 EA"),
         withCrc("01 03 00 00 00 7D")},
    };
}

std::unique_ptr<SimProcess> startOn(const Transport &t, QStringList more = {})
{
    more << QString::fromLatin1(t.option) << QStringLiteral("0");
    return std::make_unique<SimProcess>(more);
}

} // namespace

// A client that sends requests and never reads the answers holds only its
// own connection: a new client is answered, and Ctrl-C still ends the
// simulator.
TEST(SimulatorHostileClients, UnreadAnswersHoldOnlyTheirOwnConnection)
{
    for (const Transport &t : transports()) {
        SCOPED_TRACE(t.name);
        auto sim = startOn(t);
        ASSERT_TRUE(sim->started()) << sim->process.readAllStandardError().toStdString();
        const int hog = connectTo(portOf(sim->endpoint));
        ASSERT_GE(hog, 0);
        fcntl(hog, F_SETFL, fcntl(hog, F_GETFL) | O_NONBLOCK);
        QByteArray burst;
        for (int i = 0; i < 100; ++i)
            burst += t.bigRead;
        // Until the simulator reads no more of it (or 256 MB, far beyond
        // what socket buffers hold).
        long long sent = 0;
        QElapsedTimer clock;
        clock.start();
        while (sent < (256LL << 20) && clock.elapsed() < 20000) {
            const ssize_t n = ::send(hog, burst.constData(), static_cast<size_t>(burst.size()), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (errno != EAGAIN)
                break;
            pollfd p{hog, POLLOUT, 0};
            if (poll(&p, 1, 500) <= 0)
                break; // the simulator stopped reading it
        }
        EXPECT_GT(sent / t.bigRead.size(), 1000);
        const int fresh = connectTo(portOf(sim->endpoint));
        ASSERT_GE(fresh, 0);
        EXPECT_EQ(toHex(ask(fresh, t.read)), toHex(t.answer));
        EXPECT_TRUE(interruptEnds(*sim, 5000));
        ::close(fresh);
        ::close(hog);
    }
}

// Connections that say nothing lock no one out: past the cap the one idle
// the longest is closed for the new one, and --idle-timeout closes any that
// stays silent, while one that keeps asking stays.
TEST(SimulatorHostileClients, IdleConnectionsMakeRoomAndTimeOut)
{
    for (const Transport &t : transports()) {
        SCOPED_TRACE(t.name);
        auto sim = startOn(t);
        ASSERT_TRUE(sim->started());
        const int port = portOf(sim->endpoint);
        std::vector<int> idle;
        for (int i = 0; i < 8; ++i)
            idle.push_back(connectTo(port));
        QThread::msleep(1300); // idle for longer than a connection must be to be closed for a new one
        const int fresh = connectTo(port);
        ASSERT_GE(fresh, 0);
        EXPECT_EQ(toHex(ask(fresh, t.read)), toHex(t.answer));
        EXPECT_TRUE(closedWithin(idle.front(), 3000));
        ::close(fresh);
        for (int fd : idle)
            ::close(fd);
    }
    for (const Transport &t : transports()) {
        SCOPED_TRACE(t.name);
        auto sim = startOn(t, {QStringLiteral("--idle-timeout"), QStringLiteral("2")});
        ASSERT_TRUE(sim->started());
        const int silent = connectTo(portOf(sim->endpoint));
        const int asking = connectTo(portOf(sim->endpoint));
        ASSERT_GE(silent, 0);
        ASSERT_GE(asking, 0);
        bool silentClosed = false;
        QElapsedTimer clock;
        clock.start();
        while (!silentClosed && clock.elapsed() < 8000) {
            EXPECT_EQ(toHex(ask(asking, t.read, 50, 3000)), toHex(t.answer));
            silentClosed = closedWithin(silent, 200);
        }
        EXPECT_TRUE(silentClosed);
        EXPECT_EQ(toHex(ask(asking, t.read)), toHex(t.answer));
        ::close(silent);
        ::close(asking);
    }
}

// A client that sends a request one byte at a time, each within the pause
// a request may have, holds no other client.
TEST(SimulatorHostileClients, ASlowClientHoldsNoOther)
{
    for (const Transport &t : transports()) {
        SCOPED_TRACE(t.name);
        auto sim = startOn(t);
        ASSERT_TRUE(sim->started());
        const int port = portOf(sim->endpoint);
        const int slow = connectTo(port);
        ASSERT_GE(slow, 0);
        std::atomic<bool> done{false};
        std::thread dribble([&] {
            for (char c : t.read) {
                if (done)
                    break;
                ::send(slow, &c, 1, MSG_NOSIGNAL);
                QThread::msleep(300);
            }
        });
        const int other = connectTo(port);
        ASSERT_GE(other, 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(toHex(ask(other, t.read, 50, 1000)), toHex(t.answer)) << i;
        done = true;
        dribble.join();
        ::close(other);
        ::close(slow);
    }
}

// A host that opens the pty and reads nothing fills it: the answers that no
// longer fit are dropped, as a line sends them whether anyone listens, and
// Ctrl-C ends the simulator.
TEST(SimulatorHostileClients, AHostThatNeverReadsThePtyHoldsNothing)
{
    SimProcess sim({QStringLiteral("--pty")});
    ASSERT_TRUE(sim.started());
    const int fd = ::open(sim.endpoint.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const QByteArray read = withCrc("01 03 00 00 00 7D");
    for (int i = 0; i < 400; ++i) {
        if (::write(fd, read.constData(), static_cast<size_t>(read.size())) < 0)
            break;
        QThread::msleep(2);
    }
    EXPECT_TRUE(interruptEnds(sim, 5000));
    ::close(fd);
}

// Modbus TCP units 0 and 255 as a device takes them, or as a gateway does.
TEST(SimulatorModbusTcpUnits, ZeroAnd255AreTheDeviceOrAsAGatewayTakesThem)
{
    const struct {
        const char *name;
        QStringList options;
        const char *request;
        const char *answer; // empty: none
    } rows[] = {
        {"device: unit 0 is the first station", {QStringLiteral("--stations"), QStringLiteral("1,2")},
         "00 01 00 00 00 06 00 03 00 02 00 01", "00 01 00 00 00 05 00 03 02 03 EA"},
        {"device: unit 255 is the first station", {QStringLiteral("--stations"), QStringLiteral("1,2")},
         "00 02 00 00 00 06 FF 03 00 02 00 01", "00 02 00 00 00 05 FF 03 02 03 EA"},
        {"device: another unit is itself", {QStringLiteral("--stations"), QStringLiteral("1,2")},
         "00 03 00 00 00 06 02 03 00 02 00 01", "00 03 00 00 00 05 02 03 02 07 D2"},
        {"device: a unit not served", {QStringLiteral("--stations"), QStringLiteral("1,2")},
         "00 04 00 00 00 06 09 03 00 02 00 01", "00 04 00 00 00 03 09 83 0B"},
        {"station 255 served as itself", {QStringLiteral("--station"), QStringLiteral("255")},
         "00 05 00 00 00 06 FF 03 00 02 00 01", "00 05 00 00 00 05 FF 03 02 E4 1A"},
        {"station 255: unit 0 is it too", {QStringLiteral("--station"), QStringLiteral("255")},
         "00 06 00 00 00 06 00 03 00 02 00 01", "00 06 00 00 00 05 00 03 02 E4 1A"},
        {"gateway: unit 255 is not served", {QStringLiteral("--tcp-units"), QStringLiteral("gateway")},
         "00 07 00 00 00 06 FF 03 00 02 00 01", "00 07 00 00 00 03 FF 83 0B"},
        {"gateway: unit 0 is the broadcast", {QStringLiteral("--tcp-units"), QStringLiteral("gateway")},
         "00 08 00 00 00 06 00 06 00 07 00 63", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SimProcess sim(QStringList(row.options) << QStringLiteral("--modbus-tcp-listen") << QStringLiteral("0"));
        ASSERT_TRUE(sim.started()) << sim.process.readAllStandardError().toStdString();
        const int fd = connectTo(portOf(sim.endpoint));
        ASSERT_GE(fd, 0);
        const QByteArray answer = ask(fd, hex(row.request), 100, *row.answer ? 3000 : 400);
        EXPECT_EQ(toHex(answer), toHex(hex(row.answer)));
        if (!*row.answer) { // the broadcast was executed: station 1 reads it back
            EXPECT_EQ(toHex(ask(fd, hex("00 09 00 00 00 06 01 03 00 07 00 01"))), "00 09 00 00 00 05 01 03 02 00 63");
        }
        ::close(fd);
    }
    const RunResult serial = runProgram(buildPath("qx768-sim"), {QStringLiteral("--station"), QStringLiteral("255")}, 5000);
    EXPECT_EQ(serial.exitCode, 2);
    EXPECT_TRUE(serial.err.contains("need --modbus-tcp-listen")) << serial.err.toStdString();
}

// On an RTU line the frame is what the silence ends: a byte count that
// disagrees with the data after it (libmodbus's client sends quantity 0,
// byte count 0 and its data as one frame) is judged whole, its CRC checked,
// and answered with exception 3 as libmodbus answers it.
TEST(SimulatorRtuFraming, AByteCountAtOddsWithItsDataGetsIllegalDataValue)
{
    const struct {
        const char *name;
        QByteArray request;
        QByteArray answer;
    } rows[] = {
        {"16, quantity 0, byte count 0, data", withCrc("11 10 01 60 00 00 00 02 2B 00 01 00 64"), withCrc("11 90 03")},
        {"15, quantity 0, byte count 0, data", withCrc("11 0F 01 60 00 00 00 01 FF"), withCrc("11 8F 03")},
        {"16, quantity 0, byte count 0", withCrc("11 10 01 60 00 00 00"), withCrc("11 90 03")},
        {"16, byte count 2 of 4 bytes", withCrc("11 10 01 60 00 01 02 00 05 00 06"), withCrc("11 90 03")},
        {"the same with a wrong CRC: silence", hex("11 10 01 60 00 00 00 02 2B 00 01 00 64 00 00"), QByteArray()},
        {"a good write after them", withCrc("11 10 01 60 00 01 02 00 05"), withCrc("11 10 01 60 00 01")},
        {"two good requests back to back", withCrc("11 06 00 01 00 05") + withCrc("11 03 00 01 00 01"),
         withCrc("11 06 00 01 00 05") + withCrc("11 03 02 00 05")},
    };
    SimProcess sim({QStringLiteral("--station"), QStringLiteral("17")});
    ASSERT_TRUE(sim.started());
    RawLine line(sim.endpoint);
    ASSERT_TRUE(line.isOpen());
    for (const auto &row : rows)
        EXPECT_EQ(toHex(line.askUntilSilence(row.request, 150, row.answer.isEmpty() ? 400 : 2000)), toHex(row.answer))
            << row.name;
}

namespace {

// A pcap of an RTU line: a read of two registers, and its reply stamped
// 10^9 s later.
const char *kLateReplyPcap = "D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 93 00 00 00 "
                             "00 00 00 60 00 00 00 00 08 00 00 00 08 00 00 00 01 03 00 64 00 02 85 D4 "
                             "00 CA 9A 9B 00 00 00 00 09 00 00 00 09 00 00 00 01 03 04 04 4C 04 4D F8 21";

QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace

// A replay reads its capture within bounds: what is no capture is refused
// at once, a file beyond the limit is refused before it is read, and
// Ctrl-C ends a load that waits on its input.
TEST(SimulatorReplayBounds, CapturesBeyondTheBoundsAreRefusedClearly)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.pcap"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hex(kLateReplyPcap));
        ASSERT_TRUE(f.resize(300LL << 20)); // sparse: no disk taken
    }
    const struct {
        const char *name;
        QString file;
        const char *message;
    } rows[] = {
        {"endless zeros", QStringLiteral("/dev/zero"), "neither a pcap nor a pcapng file"},
        {"beyond the limit", big, "is larger than 256 MiB"},
        {"a record of 65536 bytes alone",
         writeFile(dir, "alone.pcap",
                   hex("D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 93 00 00 00 "
                       "00 00 00 60 00 00 00 00 00 00 01 00 00 00 01 00") + QByteArray(65536, 'U')),
         "holds no Modbus request"},
    };
    for (const auto &row : rows) {
        const RunResult r = runProgram(buildPath("qx768-sim"), {QStringLiteral("--replay"), row.file}, 10000);
        EXPECT_EQ(r.exitCode, 2) << row.name;
        EXPECT_TRUE(r.err.contains(row.message)) << row.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    const QString fifo = dir.filePath(QStringLiteral("slow.pcap"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QProcess sim;
    sim.start(buildPath("qx768-sim"), {QStringLiteral("--replay"), fifo});
    ASSERT_TRUE(sim.waitForStarted(5000));
    // Once the simulator has it open for reading (without a reader the
    // open fails at once).
    int writer = -1;
    QElapsedTimer clock;
    clock.start();
    while (writer < 0 && clock.elapsed() < 5000) {
        writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            QThread::msleep(20);
    }
    ASSERT_GE(writer, 0);
    const QByteArray head = hex(kLateReplyPcap).left(24);
    ASSERT_EQ(::write(writer, head.constData(), static_cast<size_t>(head.size())), head.size());
    QThread::msleep(300); // the simulator waits for the rest
    ASSERT_EQ(sim.state(), QProcess::Running) << sim.readAllStandardError().toStdString();
    ASSERT_GT(sim.processId(), 0);
    ::kill(static_cast<pid_t>(sim.processId()), SIGINT);
    EXPECT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    ::close(writer);
}

// A reply captured 10^9 s after its request is waited for with the stop in
// view: Ctrl-C ends the wait, on a serial line and on Modbus TCP.
TEST(SimulatorReplayBounds, CtrlCEndsTheWaitForAReplayedDelay)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, "late.pcap", hex(kLateReplyPcap));
    for (bool pty : {true, false}) {
        SCOPED_TRACE(pty ? "pty" : "modbus-tcp");
        QStringList arguments = pty ? QStringList{QStringLiteral("--pty")}
                                    : QStringList{QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0")};
        SimProcess sim(arguments << QStringLiteral("--replay") << file << QStringLiteral("--replay-timing"));
        ASSERT_TRUE(sim.started()) << sim.process.readAllStandardError().toStdString();
        if (pty) {
            RawLine line(sim.endpoint);
            ASSERT_TRUE(line.isOpen());
            EXPECT_TRUE(line.ask(withCrc("01 03 00 64 00 02"), 100, 500).isEmpty());
            EXPECT_TRUE(interruptEnds(sim, 5000));
        } else {
            const int fd = connectTo(portOf(sim.endpoint));
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(ask(fd, hex("00 01 00 00 00 06 01 03 00 64 00 02"), 100, 500).isEmpty());
            EXPECT_TRUE(interruptEnds(sim, 5000));
            ::close(fd);
        }
    }
}
