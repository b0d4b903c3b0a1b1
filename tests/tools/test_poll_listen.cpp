// qx768-poll --listen on a line that another qx768-poll drives against the
// simulator: the three share one line, as on a multi-drop bus, each byte
// one of them writes reaching the other two. The listener must decode what
// the master's own JSON shows and must never write a byte.
#include "tool_process.h"

#include "capture/capture_reader.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A pseudo-terminal whose other end this test holds: its path is for a
// program to open.
struct Pty {
    int master = -1;
    int slave = -1; // kept open, so that the master side never hangs up
    QString path;

    bool open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        path = QString::fromLocal8Bit(ptsname(master));
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (slave < 0 || tcgetattr(slave, &t) != 0)
            return false;
        cfmakeraw(&t);
        return tcsetattr(slave, TCSANOW, &t) == 0;
    }
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

// The shared line: the simulator's pty and one pty for each program, every
// byte read from one written to the others, each party's bytes counted.
class SharedLine {
public:
    enum Party { Simulator, Master, Listener, Parties };

    explicit SharedLine(const QString &simulatorPty)
    {
        fds[Simulator] = ::open(simulatorPty.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (fds[Simulator] < 0 || tcgetattr(fds[Simulator], &t) != 0)
            return;
        cfmakeraw(&t);
        tcsetattr(fds[Simulator], TCSANOW, &t);
        if (!master.open() || !listener.open())
            return;
        fds[Master] = master.master;
        fds[Listener] = listener.master;
        relay = std::thread([this] { run(); });
    }
    ~SharedLine()
    {
        stop = true;
        if (relay.joinable())
            relay.join();
        if (fds[Simulator] >= 0)
            ::close(fds[Simulator]);
    }
    bool ready() const { return relay.joinable(); }
    QString masterPath() const { return master.path; }
    QString listenerPath() const { return listener.path; }
    qint64 written(Party p) const { return counts[p]; }
    // Bytes no party sent, put on the line for all of them.
    void inject(const QByteArray &bytes)
    {
        for (int p = 0; p < Parties; ++p)
            put(p, bytes);
    }

private:
    void put(int party, const QByteArray &bytes)
    {
        // A party that does not read loses what it does not take.
        if (::write(fds[party], bytes.constData(), static_cast<size_t>(bytes.size())) < 0) {
        }
    }
    void run()
    {
        while (!stop) {
            pollfd p[Parties];
            for (int k = 0; k < Parties; ++k)
                p[k] = {fds[k], POLLIN, 0};
            if (::poll(p, Parties, 20) <= 0)
                continue;
            for (int k = 0; k < Parties; ++k) {
                if (!(p[k].revents & POLLIN))
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[k], buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                counts[k] += n;
                for (int other = 0; other < Parties; ++other)
                    if (other != k)
                        put(other, QByteArray(buffer, static_cast<int>(n)));
            }
        }
    }

    int fds[Parties] = {-1, -1, -1};
    Pty master, listener;
    std::atomic<qint64> counts[Parties] = {{0}, {0}, {0}};
    std::atomic<bool> stop{false};
    std::thread relay;
};

QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromLatin1(a);
    return out;
}

QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

// The values of the row named `name` in a JSON object's "values".
QJsonArray valuesOf(const QJsonObject &object, const QString &name)
{
    for (const QJsonValue &row : object.value(QStringLiteral("values")).toArray())
        if (row.toObject().value(QStringLiteral("name")).toString() == name)
            return row.toObject().value(QStringLiteral("values")).toArray();
    return QJsonArray();
}

// Waits for the listener to say that it listens; what it said.
QByteArray awaitListening(QProcess &listener)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray err;
    while (!err.contains("listening to") && clock.elapsed() < 10000 && listener.state() == QProcess::Running) {
        listener.waitForReadyRead(100);
        err += listener.readAllStandardError();
    }
    return err;
}

class ListeningToALine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(simulator.started());
        line = std::make_unique<SharedLine>(simulator.endpoint);
        ASSERT_TRUE(line->ready());
    }
    // The master on its pty; its standard output.
    RunResult master(const QStringList &options)
    {
        return runProgram(buildPath("qx768-poll"), QStringList{line->masterPath()} + options, 30000);
    }

    SimProcess simulator{args({"--pty"})};
    std::unique_ptr<SharedLine> line;
    QTemporaryDir dir;
};

TEST_F(ListeningToALine, DecodesWhatTheMasterShowsAndSendsNothing)
{
    const QString capturePath = dir.filePath(QStringLiteral("listened.pcapng"));
    QProcess listener;
    listener.start(buildPath("qx768-poll"),
                   QStringList{QStringLiteral("--listen"), line->listenerPath(), QStringLiteral("--json"),
                               QStringLiteral("--capture"), capturePath} +
                       args({"-v", "hr:1:4", "-v", "hr:10:1:i16", "-v", "coil:5:3"}));
    ASSERT_TRUE(listener.waitForStarted(5000));
    QByteArray err = awaitListening(listener);
    ASSERT_TRUE(err.contains("listening to")) << err.toStdString();

    const RunResult read = master(args({"-v", "hr:1:4", "--once", "--json"}));
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const RunResult write = master(args({"--write", "hr:10=-5", "-v", "hr:10:1:i16", "--once", "--json"}));
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    const RunResult coils = master(args({"--write", "coil:5=1,0,1", "-v", "coil:5:3", "--once", "--json"}));
    ASSERT_EQ(coils.exitCode, 0) << coils.err.toStdString();
    // A station nobody answers for: the request goes out once and times
    // out; noise on the line while the listener still waits for its reply
    // (its timeout is 1 s) is not its reply.
    const RunResult absent = master(args({"-a", "9", "-v", "hr:1:1", "--once", "-o", "0.2", "--retries", "0"}));
    EXPECT_NE(absent.exitCode, 0);
    line->inject(QByteArray::fromHex("FFFFFF"));
    // Past the listener's timeout before it is stopped.
    QThread::msleep(1300);

    ::kill(static_cast<pid_t>(listener.processId()), SIGINT);
    ASSERT_TRUE(listener.waitForFinished(10000));
    EXPECT_EQ(listener.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listener.exitCode(), 0);
    err += listener.readAllStandardError();
    const QList<QJsonObject> exchanges = jsonLines(listener.readAllStandardOutput());

    EXPECT_EQ(line->written(SharedLine::Listener), 0) << "the listener wrote to the line";
    EXPECT_GT(line->written(SharedLine::Master), 0);

    // Each value the master showed, the listener decoded from a good exchange.
    const struct {
        const RunResult &run;
        const char *name;
    } shown[] = {{read, "hr:1"}, {write, "hr:10"}, {coils, "coil:5"}};
    for (const auto &s : shown) {
        const QJsonArray masterValues = valuesOf(jsonLines(s.run.out).value(0), QString::fromLatin1(s.name));
        ASSERT_FALSE(masterValues.isEmpty()) << s.name << ": " << s.run.out.toStdString();
        bool found = false;
        for (const QJsonObject &e : exchanges)
            if (e.value(QStringLiteral("status")).toString() == QLatin1String("good") &&
                e.value(QStringLiteral("function")).toInt() <= 4 &&
                valuesOf(e, QString::fromLatin1(s.name)) == masterValues)
                found = true;
        EXPECT_TRUE(found) << s.name << " as the master showed it: "
                           << QJsonDocument(masterValues).toJson(QJsonDocument::Compact).toStdString();
    }
    // The writes, decoded from their requests once the replies confirmed them.
    const auto wrote = [&](const char *name, const QJsonArray &values) {
        for (const QJsonObject &e : exchanges)
            if (e.value(QStringLiteral("status")).toString() == QLatin1String("good") &&
                e.value(QStringLiteral("function")).toInt() >= 5 && valuesOf(e, QString::fromLatin1(name)) == values)
                return true;
        return false;
    };
    EXPECT_TRUE(wrote("hr:10", QJsonArray{-5}));
    // The three coils go in one write-multiple-coils frame.
    EXPECT_TRUE(wrote("coil:5", (QJsonArray{1, 0, 1})));

    int noise = 0, timeouts = 0;
    for (const QJsonObject &e : exchanges) {
        const QString status = e.value(QStringLiteral("status")).toString();
        noise += status == QLatin1String("noise");
        if (status == QLatin1String("timeout")) {
            ++timeouts;
            EXPECT_EQ(e.value(QStringLiteral("station")).toInt(), 9);
            EXPECT_FALSE(e.contains(QStringLiteral("reply")));
        }
        if (status == QLatin1String("noise")) {
            EXPECT_TRUE(e.value(QStringLiteral("values")).toArray().isEmpty());
        }
    }
    EXPECT_EQ(noise, 1);
    EXPECT_EQ(timeouts, 1);
    EXPECT_TRUE(err.contains("listened to")) << err.toStdString();
    EXPECT_TRUE(err.contains(", 1 noise")) << err.toStdString();

    // The capture holds each frame once, requests toward the slave and
    // replies toward the master, each verdict on its reply, in the line's
    // order.
    std::vector<capture::CapturedFrame> frames;
    std::string error;
    ASSERT_TRUE(capture::readCapture(capturePath.toStdString(), frames, error)) << error;
    int requests = 0, goodReplies = 0;
    std::uint64_t lastUs = 0;
    for (const capture::CapturedFrame &f : frames) {
        ASSERT_TRUE(f.directionKnown);
        // In the order they were on the line, the noise after the request
        // that waited for a reply too.
        EXPECT_GE(f.timeUs, lastUs);
        lastUs = f.timeUs;
        requests += f.direction == capture::Direction::ToSlave;
        goodReplies += f.direction == capture::Direction::ToMaster && f.comment == "good";
    }
    EXPECT_GE(requests, 6);
    EXPECT_GE(goodReplies, 5);
}

// A serial device server's TCP side, as the listener's peer: the test puts
// on it what the line carried.
TEST(Listening, ALineThroughASerialDeviceServer)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));

    QProcess listener;
    listener.start(buildPath("qx768-poll"), QStringList{QStringLiteral("--listen"), endpoint} +
                                                args({"-v", "hr:1:2", "--json"}));
    ASSERT_TRUE(listener.waitForStarted(5000));
    pollfd p{server, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    const int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(awaitListening(listener).contains(endpoint.toLatin1()));

    // A request and its reply in one segment, then an exception.
    const QByteArray line = withCrc("01 03 00 00 00 02") + withCrc("01 03 04 00 0A 00 0B");
    ASSERT_EQ(::write(peer, line.constData(), static_cast<size_t>(line.size())), line.size());
    QThread::msleep(100);
    const QByteArray refused = withCrc("01 03 00 10 00 01") + withCrc("01 83 02");
    ASSERT_EQ(::write(peer, refused.constData(), static_cast<size_t>(refused.size())), refused.size());
    QThread::msleep(300);

    ::kill(static_cast<pid_t>(listener.processId()), SIGINT);
    ASSERT_TRUE(listener.waitForFinished(10000));
    EXPECT_EQ(listener.exitCode(), 0);
    char buffer[64];
    EXPECT_EQ(::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT), 0) << "the listener sent bytes";
    ::close(peer);
    ::close(server);

    const QList<QJsonObject> exchanges = jsonLines(listener.readAllStandardOutput());
    ASSERT_EQ(exchanges.size(), 2);
    EXPECT_EQ(exchanges.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("good"));
    EXPECT_EQ(valuesOf(exchanges.at(0), QStringLiteral("hr:1")), (QJsonArray{10, 11}));
    EXPECT_EQ(exchanges.at(1).value(QStringLiteral("status")).toString(), QStringLiteral("exception"));
    EXPECT_EQ(exchanges.at(1).value(QStringLiteral("exception")).toInt(), 2);
}

TEST(Listening, ADeviceThatCannotBeOpenedIsSaid)
{
    const RunResult r = runProgram(buildPath("qx768-poll"), args({"--listen", "/nonexistent/tty"}), 10000);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("/nonexistent/tty")) << r.err.toStdString();
}

} // namespace
