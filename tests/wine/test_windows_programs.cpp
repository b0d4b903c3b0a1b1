// The Windows programs under Wine, against the Linux programs of the native
// build: qx768-poll.exe polls the Linux qx768-sim through COMn (a link in the
// Wine prefix's dosdevices to the simulator's pty), over Modbus TCP and RTU
// over TCP, and its output is compared with the Linux qx768-poll's for the
// same simulator memory; qx768-sim.exe serves the Linux qx768-poll as the
// Linux simulator does.
//
// A native program, run by the windows-i686 tests (no emulator): it needs
// QX768_WINDOWS_BUILD_DIR, WINEPREFIX (the running session's) and QX768_WINE.
#include "tool_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Headless, as the rest of the Wine session.
const bool g_headless = [] {
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    return true;
}();

QString windowsBuild() { return qEnvironmentVariable("QX768_WINDOWS_BUILD_DIR"); }
QString wine() { return qEnvironmentVariable("QX768_WINE", QStringLiteral("wine")); }
QString tagsFile() { return QStringLiteral(QX768_SOURCE_DIR "/examples/tags.txt"); }

RunResult pollLinux(const QStringList &arguments) { return runProgram(buildPath("qx768-poll"), arguments); }

RunResult pollWindows(const QStringList &arguments, const QString &exe = QString())
{
    return runProgram(wine(), QStringList{exe.isEmpty() ? windowsBuild() + QStringLiteral("/qx768-poll.exe") : exe} +
                                  arguments);
}

// COMn of the Wine prefix, pointing at a path of the machine while it lives.
class WineComPort {
public:
    WineComPort(int n, const QString &target)
        : link(qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/dosdevices/com%1").arg(n))
    {
        point(target);
    }
    ~WineComPort() { QFile::remove(link); }
    void point(const QString &target)
    {
        QFile::remove(link);
        linked = QFile::link(target, link);
    }
    bool linked = false;

private:
    QString link;
};

// A program under Wine whose standard output is read line by line.
class WineProcess {
public:
    explicit WineProcess(const QStringList &arguments)
    {
        process.start(wine(), arguments);
        started = process.waitForStarted(5000);
    }
    ~WineProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QByteArray nextLine(int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine())
            if (clock.elapsed() > timeoutMs || !process.waitForReadyRead(timeoutMs))
                return QByteArray();
        return process.readLine().trimmed();
    }
    QProcess process;
    bool started = false;
};

// Two pseudo-terminals whose far ends are joined: what one side writes, the
// other reads, as on a null-modem cable or a virtual COM pair.
class PtyPair {
public:
    PtyPair()
    {
        for (int i = 0; i < 2; ++i) {
            masters[i] = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (masters[i] < 0 || grantpt(masters[i]) != 0 || unlockpt(masters[i]) != 0)
                return;
            paths[i] = QString::fromLocal8Bit(ptsname(masters[i]));
            // Held open raw, so that the line stays up between the openers.
            slaves[i] = ::open(ptsname(masters[i]), O_RDWR | O_NOCTTY);
            termios t{};
            tcgetattr(slaves[i], &t);
            cfmakeraw(&t);
            tcsetattr(slaves[i], TCSANOW, &t);
        }
        relay = std::thread([this] { run(); });
    }
    ~PtyPair()
    {
        stop = true;
        if (relay.joinable())
            relay.join();
        for (int fd : {masters[0], masters[1], slaves[0], slaves[1]})
            if (fd >= 0)
                ::close(fd);
    }
    QString paths[2];

private:
    void run()
    {
        char buffer[512];
        while (!stop) {
            pollfd fds[2] = {{masters[0], POLLIN, 0}, {masters[1], POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                const ssize_t n = (fds[i].revents & POLLIN) ? ::read(masters[i], buffer, sizeof buffer) : 0;
                if (n > 0 && ::write(masters[1 - i], buffer, static_cast<size_t>(n)) != n)
                    return;
            }
        }
    }
    int masters[2] = {-1, -1};
    int slaves[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::thread relay;
};

// Lines without the Windows line ends.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// A scan as JSON, less what differs between two runs on the same memory: the
// time, how long the scan took, and the values of the simulator's moving
// counter and ramp.
QJsonObject comparable(const QByteArray &line)
{
    QJsonObject scan = QJsonDocument::fromJson(line).object();
    scan.remove(QStringLiteral("time"));
    scan.remove(QStringLiteral("scan_ms"));
    QJsonArray values;
    for (const QJsonValue &item : scan.value(QStringLiteral("values")).toArray()) {
        QJsonObject v = item.toObject();
        const QString name = v.value(QStringLiteral("name")).toString();
        if (name == QLatin1String("counter") || name == QLatin1String("ramp"))
            v.remove(QStringLiteral("values"));
        values.append(v);
    }
    scan.insert(QStringLiteral("values"), values);
    return scan;
}

QJsonArray valuesOf(const QByteArray &line, const QString &name)
{
    for (const QJsonValue &v : QJsonDocument::fromJson(line).object().value(QStringLiteral("values")).toArray())
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject().value(QStringLiteral("values")).toArray();
    return QJsonArray();
}

// Every area of the example tags read, and a write to each writable area
// within them, in one scan.
QStringList everyTable()
{
    QStringList args{QStringLiteral("--tags"), tagsFile(), QStringLiteral("--once"), QStringLiteral("--json")};
    for (const char *w : {"1:1=1,0,1", "2:17=0,1", "4:101=1", "6:11=77,88", "7:101=1234", "7:200=0x00FF",
                          "9:5=-2.5", "9:100=1,2,3,4"})
        args << QStringLiteral("--write") << QString::fromLatin1(w);
    return args;
}

// The Linux host's and the Windows host's runs of `arguments` after their
// own line options: the same exit status and the same JSON, line by line.
void expectSameAsLinux(const QStringList &linuxLine, const QStringList &windowsLine, const QStringList &arguments,
                       RunResult *windowsRun = nullptr)
{
    const RunResult onLinux = pollLinux(linuxLine + arguments);
    const RunResult onWindows = pollWindows(windowsLine + arguments);
    EXPECT_EQ(onWindows.exitCode, onLinux.exitCode) << onWindows.err.toStdString();
    const QList<QByteArray> expected = linesOf(onLinux.out), got = linesOf(onWindows.out);
    ASSERT_EQ(got.size(), expected.size()) << onWindows.out.toStdString() << onWindows.err.toStdString();
    ASSERT_FALSE(got.isEmpty());
    for (int i = 0; i < got.size(); ++i)
        EXPECT_EQ(comparable(got.at(i)), comparable(expected.at(i))) << got.at(i).toStdString();
    if (windowsRun)
        *windowsRun = onWindows;
}

void expectWritesShown(const QByteArray &scan)
{
    const QJsonArray pumps = valuesOf(scan, QStringLiteral("pump_running"));
    EXPECT_EQ((QJsonArray{pumps.at(0), pumps.at(1), pumps.at(2)}), (QJsonArray{1, 0, 1}));
    const QJsonArray valves = valuesOf(scan, QStringLiteral("valve_open"));
    EXPECT_EQ((QJsonArray{valves.at(0), valves.at(1)}), (QJsonArray{0, 1}));
    EXPECT_EQ(valuesOf(scan, QStringLiteral("light_on")), (QJsonArray{1}));
    EXPECT_EQ(valuesOf(scan, QStringLiteral("setpoint")), (QJsonArray{77, 88}));
    EXPECT_EQ(valuesOf(scan, QStringLiteral("speed")), (QJsonArray{1234}));
    EXPECT_EQ(valuesOf(scan, QStringLiteral("status_word")), (QJsonArray{QStringLiteral("0x00FF")}));
    EXPECT_EQ(valuesOf(scan, QStringLiteral("temperature")), (QJsonArray{-2.5}));
    EXPECT_EQ(valuesOf(scan, QStringLiteral("recipe")), (QJsonArray{1, 2, 3, 4}));
}

const QStringList kNoParity{QStringLiteral("-P"), QStringLiteral("none")};

} // namespace

// COM12 needs the \\.\ form; the port's parity reads back as none (a pty has
// no parity bit), which both hosts say.
TEST(WindowsPollSerial, EveryTableOnCom12AsOnLinuxWithTheParityNote)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    WineComPort com(12, sim.endpoint);
    ASSERT_TRUE(com.linked);
    RunResult onWindows;
    expectSameAsLinux({sim.endpoint}, {QStringLiteral("COM12")}, everyTable(), &onWindows);
    EXPECT_EQ(onWindows.exitCode, 0);
    expectWritesShown(linesOf(onWindows.out).value(0));
    EXPECT_TRUE(onWindows.err.contains("COM12 took parity even but reads back none") ||
                onWindows.err.contains("COM12 cannot take parity even"))
        << onWindows.err.toStdString();
    EXPECT_TRUE(onWindows.err.contains("using none")) << onWindows.err.toStdString();
}

TEST(WindowsPollSerial, TraceAndTableAsOnLinux)
{
    SimProcess sim({QStringLiteral("--parity"), QStringLiteral("N")});
    ASSERT_TRUE(sim.started());
    WineComPort com(1, sim.endpoint);
    const QStringList args = kNoParity + QStringList{QStringLiteral("-v"), QStringLiteral("7:1:2"), QStringLiteral("-v"),
                                                     QStringLiteral("1:1:5"), QStringLiteral("--once"),
                                                     QStringLiteral("--trace")};
    const RunResult onLinux = pollLinux(QStringList{sim.endpoint} + args);
    const RunResult onWindows = pollWindows(QStringList{QStringLiteral("COM1")} + args);
    ASSERT_EQ(onWindows.exitCode, 0) << onWindows.err.toStdString();
    // Each line less its time of day; the table less the scan's time.
    const auto withoutTimes = [](const QByteArray &text) {
        QList<QByteArray> lines;
        for (const QByteArray &line : linesOf(text))
            lines << (line.startsWith("scan ") ? line.mid(line.indexOf("exchanges"))
                      : line.size() > 13 && line.at(2) == ':' && line.at(8) == '.' ? line.mid(13)
                                                                               : line);
        return lines;
    };
    EXPECT_EQ(withoutTimes(onWindows.out), withoutTimes(onLinux.out));
    EXPECT_EQ(withoutTimes(onWindows.err), withoutTimes(onLinux.err));
    EXPECT_TRUE(onWindows.err.contains("tx 01 03 00 00 00 02 C4 0B")) << onWindows.err.toStdString();
}

// No answer, answers with a bad CRC, and one value refused among good ones:
// the counters and the --once exit status of the Linux host.
TEST(WindowsPollSerial, FaultsCountedWithTheLinuxExitStatus)
{
    const struct {
        const char *name;
        QStringList simulator;
        QStringList variables;
        const char *counter;
        bool someGood;
        int status;
    } cases[] = {
        {"no answer", {QStringLiteral("--drop"), QStringLiteral("1")}, {QStringLiteral("-v"), QStringLiteral("7:1:2")},
         "timeouts", false, 1},
        {"bad CRC", {QStringLiteral("--corrupt"), QStringLiteral("1")}, {QStringLiteral("-v"), QStringLiteral("7:1:2")},
         "crc_errors", false, 1},
        {"an exception beside a good value", {QStringLiteral("--holding-registers"), QStringLiteral("10")},
         {QStringLiteral("-v"), QStringLiteral("7:1:2"), QStringLiteral("-v"), QStringLiteral("7:101:1")}, "exceptions",
         true, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(c.simulator);
        ASSERT_TRUE(sim.started());
        WineComPort com(1, sim.endpoint);
        RunResult onWindows;
        expectSameAsLinux({sim.endpoint}, {QStringLiteral("COM1")},
                          kNoParity + c.variables +
                              QStringList{QStringLiteral("--once"), QStringLiteral("--json"), QStringLiteral("--timeout"),
                                          QStringLiteral("100")},
                          &onWindows);
        EXPECT_EQ(onWindows.exitCode, c.status);
        const QJsonObject counters = QJsonDocument::fromJson(linesOf(onWindows.out).value(0))
                                         .object()
                                         .value(QStringLiteral("counters"))
                                         .toObject();
        EXPECT_GT(counters.value(QString::fromLatin1(c.counter)).toInt(), 0) << onWindows.out.toStdString();
        EXPECT_EQ(counters.value(QStringLiteral("good")).toInt() > 0, c.someGood) << onWindows.out.toStdString();
    }
}

// The simulator goes away and another takes its place on COM1: the port is
// said lost, the values go down, the port is opened again and they are good.
TEST(WindowsPollSerial, ADeadComPortComesBack)
{
    auto sim = std::make_unique<SimProcess>(QStringList{});
    ASSERT_TRUE(sim->started());
    WineComPort com(1, sim->endpoint);
    WineProcess poll({windowsBuild() + QStringLiteral("/qx768-poll.exe"), QStringLiteral("COM1"), QStringLiteral("-P"),
                      QStringLiteral("none"), QStringLiteral("-v"), QStringLiteral("7:1:1"), QStringLiteral("--json"),
                      QStringLiteral("-l"), QStringLiteral("20"), QStringLiteral("--timeout"), QStringLiteral("200")});
    ASSERT_TRUE(poll.started);
    const auto statusOf = [](const QByteArray &line) {
        return QJsonDocument::fromJson(line)
            .object()
            .value(QStringLiteral("values"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("status"))
            .toString();
    };
    EXPECT_EQ(statusOf(poll.nextLine()), QStringLiteral("good"));
    sim.reset();
    QString status;
    for (int i = 0; i < 200 && status != QLatin1String("line_down"); ++i)
        status = statusOf(poll.nextLine());
    EXPECT_EQ(status, QStringLiteral("line_down"));
    sim = std::make_unique<SimProcess>(QStringList{});
    ASSERT_TRUE(sim->started());
    com.point(sim->endpoint);
    for (int i = 0; i < 200 && status != QLatin1String("good"); ++i)
        status = statusOf(poll.nextLine());
    EXPECT_EQ(status, QStringLiteral("good"));
    poll.process.kill();
    poll.process.waitForFinished(5000);
    const QByteArray err = poll.process.readAllStandardError();
    EXPECT_TRUE(err.contains("line COM1 lost")) << err.toStdString();
    EXPECT_TRUE(err.contains("line COM1 back")) << err.toStdString();
}

// COM ports as they are typed, and the messages of what fails on them: the
// system's text where a call failed, none where a setting only reads back
// other than it was set (a pty keeps no 7 data bits).
TEST(WindowsPollSerial, ComPortNamesAndWhatFailsOnThem)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    WineComPort com5(5, sim.endpoint);
    ASSERT_TRUE(com5.linked);
    const struct {
        const char *name;
        QStringList arguments;
        int status;
        const char *said; // on standard error, or in the table
    } cases[] = {
        {"with_a_colon", {QStringLiteral("COM5:"), QStringLiteral("-P"), QStringLiteral("none")}, 0, "good"},
        {"lower_case", {QStringLiteral("com5"), QStringLiteral("-P"), QStringLiteral("none")}, 0, "good"},
        {"device_namespace", {QStringLiteral("\\\\.\\COM5:"), QStringLiteral("-P"), QStringLiteral("none")}, 0, "good"},
        {"com0_is_a_port", {QStringLiteral("COM0")}, 4, "cannot open COM0: "},
        {"read_back", {QStringLiteral("COM5"), QStringLiteral("-d"), QStringLiteral("7")},
         4, "cannot set 7 data bits (it reads back 8) on COM5\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = pollWindows(c.arguments + QStringList{QStringLiteral("-v"), QStringLiteral("7:1:1"),
                                                                  QStringLiteral("--once")});
        EXPECT_EQ(r.exitCode, c.status) << r.err.toStdString();
        EXPECT_TRUE(QByteArray(c.status == 0 ? r.out : r.err).replace("\r\n", "\n").contains(c.said))
            << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Success")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("successfully")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("connect")) << r.err.toStdString(); // never taken for a TCP host
    }
}

// On a console (Wine gives one to a program on a terminal) the table is
// shown, with the console's modes set for the run and put back at its end.
// Wine's console takes the virtual-terminal mode without drawing by it, so
// the redraw itself is not checked here.
TEST(WindowsSim, TheTableIsShownOnAConsole)
{
    const QString command = QStringLiteral("env LC_ALL=C.UTF-8 %1 %2/qx768-poll.exe --simulate -v ir:1:1 --once -q")
                                .arg(wine(), windowsBuild());
    const RunResult r =
        runProgram(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // What the console drew, without its own cursor codes.
    const QString drawn = QString::fromUtf8(r.out).remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]")));
    EXPECT_TRUE(drawn.contains(QStringLiteral("ir:1"))) << r.out.toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("good"))) << r.out.toStdString();
}

TEST(WindowsPollSerial, WhatWindowsCannotDoIsRefused)
{
    const RunResult rs485 = pollWindows({QStringLiteral("COM1"), QStringLiteral("--rs485"), QStringLiteral("--once")});
    EXPECT_EQ(rs485.exitCode, 2);
    EXPECT_TRUE(rs485.err.contains("--rs485")) << rs485.err.toStdString();
    // A qx768-poll.exe without qx768-sim.exe beside it; its DLLs found on
    // Wine's PATH.
    QTemporaryDir alone;
    const QString exe = alone.path() + QStringLiteral("/qx768-poll.exe");
    ASSERT_TRUE(QFile::copy(windowsBuild() + QStringLiteral("/qx768-poll.exe"), exe));
    qputenv("WINEPATH", QDir::toNativeSeparators(windowsBuild()).toLocal8Bit());
    const RunResult simulate =
        pollWindows({QStringLiteral("--simulate"), QStringLiteral("--driver"),
                     windowsBuild() + QStringLiteral("/ostrel_qx768.dll"), QStringLiteral("--once")},
                    exe);
    qunsetenv("WINEPATH");
    EXPECT_EQ(simulate.exitCode, 4);
    EXPECT_TRUE(simulate.err.contains("--simulate needs qx768-sim.exe beside qx768-poll.exe"))
        << simulate.err.toStdString();
}

TEST(WindowsPollTcp, ModbusTcpAndRtuOverTcpAsOnLinux)
{
    const struct {
        const char *listen;
        const char *line;
    } cases[] = {{"--modbus-tcp-listen", "--modbus-tcp"}, {"--tcp-listen", "--tcp"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        SimProcess sim({QString::fromLatin1(c.listen), QStringLiteral("0")});
        ASSERT_TRUE(sim.started());
        const QStringList line{QString::fromLatin1(c.line), sim.endpoint};
        RunResult onWindows;
        expectSameAsLinux(line, line, everyTable(), &onWindows);
        EXPECT_EQ(onWindows.exitCode, 0);
        expectWritesShown(linesOf(onWindows.out).value(0));
    }
}

// --simulate starts qx768-sim.exe on RTU over TCP: the same scan as the
// Linux host's --simulate on its pty.
TEST(WindowsSim, SimulateAsOnLinux)
{
    RunResult onWindows;
    expectSameAsLinux({QStringLiteral("--simulate")}, {QStringLiteral("--simulate")}, everyTable(), &onWindows);
    EXPECT_EQ(onWindows.exitCode, 0);
    expectWritesShown(linesOf(onWindows.out).value(0));
}

// qx768-sim.exe serving Modbus TCP answers the Linux host as the Linux
// simulator does.
TEST(WindowsSim, ServesModbusTcpAsTheLinuxSimulator)
{
    WineProcess winSim({windowsBuild() + QStringLiteral("/qx768-sim.exe"), QStringLiteral("--modbus-tcp-listen"),
                        QStringLiteral("0")});
    ASSERT_TRUE(winSim.started);
    const QString winEndpoint = QString::fromLatin1(winSim.nextLine());
    ASSERT_TRUE(winEndpoint.startsWith(QLatin1String("127.0.0.1:"))) << winEndpoint.toStdString();
    SimProcess linuxSim({QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0")});
    ASSERT_TRUE(linuxSim.started());
    const RunResult fromLinuxSim = pollLinux(QStringList{QStringLiteral("--modbus-tcp"), linuxSim.endpoint} + everyTable());
    const RunResult fromWindowsSim = pollLinux(QStringList{QStringLiteral("--modbus-tcp"), winEndpoint} + everyTable());
    ASSERT_EQ(fromWindowsSim.exitCode, 0) << fromWindowsSim.err.toStdString();
    ASSERT_EQ(linesOf(fromWindowsSim.out).size(), linesOf(fromLinuxSim.out).size());
    EXPECT_EQ(comparable(linesOf(fromWindowsSim.out).at(0)), comparable(linesOf(fromLinuxSim.out).at(0)));
    expectWritesShown(linesOf(fromWindowsSim.out).at(0));
}

// --interactive: a write typed on standard input (a pipe) while polling the
// built-in simulator reaches it; Ctrl-C ends the poller with its statistics.
TEST(WindowsSim, WritesTypedWhilePollingAndStatisticsOnInterrupt)
{
    WineProcess poll({windowsBuild() + QStringLiteral("/qx768-poll.exe"), QStringLiteral("--simulate"),
                      QStringLiteral("--interactive"), QStringLiteral("-v"), QStringLiteral("7:1:1"),
                      QStringLiteral("--json"), QStringLiteral("-l"), QStringLiteral("50")});
    ASSERT_TRUE(poll.started);
    const auto valueOf = [](const QByteArray &line) { return valuesOf(line, QStringLiteral("7:1")).at(0).toInt(); };
    EXPECT_EQ(valueOf(poll.nextLine()), 1000);
    poll.process.write("7:1=4321\n");
    int value = 0;
    for (int i = 0; i < 200 && value != 4321; ++i)
        value = valueOf(poll.nextLine());
    EXPECT_EQ(value, 4321);
    // An ended process has no id, and kill(0) would stop the test's own group.
    ASSERT_GT(poll.process.processId(), 0);
    ::kill(static_cast<pid_t>(poll.process.processId()), SIGINT);
    ASSERT_TRUE(poll.process.waitForFinished(10000)) << "Ctrl-C did not end it";
    EXPECT_EQ(poll.process.exitCode(), 0);
    EXPECT_TRUE(poll.process.readAllStandardError().contains("--- statistics ---"));
}

// qx768-sim.exe on a COM port (one end of a joined pair of ptys), polled by
// the Linux host on the other end, answers as the Linux simulator does.
TEST(WindowsSim, ServesAComPortAsTheLinuxSimulator)
{
    PtyPair pair;
    ASSERT_FALSE(pair.paths[1].isEmpty());
    WineComPort com(2, pair.paths[0]);
    WineProcess winSim({windowsBuild() + QStringLiteral("/qx768-sim.exe"), QStringLiteral("--device"),
                        QStringLiteral("COM2"), QStringLiteral("--parity"), QStringLiteral("N")});
    ASSERT_TRUE(winSim.started);
    ASSERT_EQ(winSim.nextLine(), QByteArray("COM2"));
    SimProcess linuxSim({});
    ASSERT_TRUE(linuxSim.started());
    const RunResult fromLinuxSim = pollLinux(QStringList{linuxSim.endpoint} + kNoParity + everyTable());
    const RunResult fromWindowsSim = pollLinux(QStringList{pair.paths[1]} + kNoParity + everyTable());
    ASSERT_EQ(fromWindowsSim.exitCode, 0) << fromWindowsSim.out.toStdString() << fromWindowsSim.err.toStdString();
    ASSERT_EQ(linesOf(fromWindowsSim.out).size(), linesOf(fromLinuxSim.out).size());
    EXPECT_EQ(comparable(linesOf(fromWindowsSim.out).at(0)), comparable(linesOf(fromLinuxSim.out).at(0)));
    expectWritesShown(linesOf(fromWindowsSim.out).at(0));
}

// qx768-poll.exe --listen on a COM port (one end of a joined pair of ptys),
// the line's bytes put on the other end by the test: it decodes them as the
// Linux listener does and sends nothing back.
TEST(WindowsPollSerial, ListensToAComPortAsOnLinux)
{
    PtyPair pair;
    ASSERT_FALSE(pair.paths[1].isEmpty());
    WineComPort com(3, pair.paths[0]);
    WineProcess listener({windowsBuild() + QStringLiteral("/qx768-poll.exe"), QStringLiteral("--listen"),
                          QStringLiteral("COM3"), QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-v"),
                          QStringLiteral("hr:1:2"), QStringLiteral("--json")});
    ASSERT_TRUE(listener.started);
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains("listening to") && clock.elapsed() < 20000 && listener.process.state() == QProcess::Running) {
        listener.process.waitForReadyRead(100);
        err += listener.process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("listening to")) << err.toStdString();
    const int line = ::open(pair.paths[1].toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line, 0);
    const QByteArray frames = withCrc("01 03 00 00 00 02") + withCrc("01 03 04 00 0A 00 0B");
    ASSERT_EQ(::write(line, frames.constData(), static_cast<size_t>(frames.size())), frames.size());
    const QByteArray json = listener.nextLine();
    char buffer[64];
    const ssize_t back = ::read(line, buffer, sizeof buffer);
    ::close(line);
    ASSERT_GT(listener.process.processId(), 0);
    ::kill(static_cast<pid_t>(listener.process.processId()), SIGINT);
    ASSERT_TRUE(listener.process.waitForFinished(10000)) << "Ctrl-C did not end it";
    EXPECT_EQ(listener.process.exitCode(), 0);
    EXPECT_LT(back, 1) << "the listener wrote to the line";
    const QJsonObject exchange = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(exchange.value(QStringLiteral("status")).toString(), QStringLiteral("good")) << json.toStdString();
    EXPECT_EQ(valuesOf(json, QStringLiteral("hr:1")), (QJsonArray{10, 11})) << json.toStdString();
    EXPECT_TRUE(listener.process.readAllStandardError().contains("listened to COM3"));
}

// Finding a device and the host's own writes, each over COM1 (the Linux
// simulator's pty) and over Modbus TCP: the Windows host's output and exit
// status are the Linux host's, less the times and the line's name.
namespace {

// Output with what differs between two runs put to one form: the time of day
// before a trace line, times taken, the JSON's clock and the line's name.
QString masked(const QByteArray &text, const QString &line)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!line.isEmpty())
        s.replace(line, QLatin1String("LINE"));
    static const struct {
        QRegularExpression pattern;
        const char *replacement;
    } masks[] = {
        {QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "),
                            QRegularExpression::MultilineOption),
         ""},
        {QRegularExpression(QStringLiteral("\"time\":\"[^\"]*\"")), "\"time\":\"\""},
        {QRegularExpression(QStringLiteral("\"(scan_ms|seconds)\":[0-9.eE+-]+")), "\"\\1\":0"},
        {QRegularExpression(QStringLiteral("\\b\\d+(\\.\\d+)? (s|ms)\\b")), "# \\2"},
        {QRegularExpression(QStringLiteral("^scan .*exchanges"), QRegularExpression::MultilineOption), "scan exchanges"},
    };
    for (const auto &m : masks)
        s.replace(m.pattern, QLatin1String(m.replacement));
    return s;
}

struct LineUnderTest {
    const char *name;
    QStringList simulator;                      // to serve this line
    QStringList (*linuxLine)(const SimProcess &); // the Linux host's line options
    QStringList windows;                        // the Windows host's, before the endpoint
    bool com;                                   // COM1 pointed at the simulator's pty
};

const LineUnderTest kLines[] = {
    {"COM1", {}, [](const SimProcess &sim) { return QStringList{sim.endpoint} + kNoParity; },
     QStringList{QStringLiteral("COM1")} + kNoParity, true},
    {"Modbus TCP", {QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0")},
     [](const SimProcess &sim) { return QStringList{QStringLiteral("--modbus-tcp"), sim.endpoint}; },
     {QStringLiteral("--modbus-tcp")}, false},
};

struct ModeCase {
    const char *name;
    QStringList simulator;
    QStringList poll;
    int status;
    const char *windowsSays; // on standard output or error, masked
};

// Both hosts through `line` against one simulator per case.
void expectModesAsOnLinux(const ModeCase *cases, size_t count)
{
    for (const LineUnderTest &line : kLines) {
        for (size_t i = 0; i < count; ++i) {
            const ModeCase &c = cases[i];
            SCOPED_TRACE(std::string(line.name) + ": " + c.name);
            SimProcess sim(line.simulator + c.simulator);
            ASSERT_TRUE(sim.started());
            std::unique_ptr<WineComPort> com;
            QStringList windowsLine = line.windows;
            if (line.com) {
                com = std::make_unique<WineComPort>(1, sim.endpoint);
                ASSERT_TRUE(com->linked);
            } else {
                windowsLine << sim.endpoint;
            }
            const RunResult onLinux = pollLinux(line.linuxLine(sim) + c.poll);
            const RunResult onWindows = pollWindows(windowsLine + c.poll);
            const QString linuxName = line.com ? sim.endpoint : QString();
            const QString windowsName = line.com ? QStringLiteral("COM1") : QString();
            EXPECT_EQ(onLinux.exitCode, c.status) << onLinux.out.toStdString() << onLinux.err.toStdString();
            EXPECT_EQ(onWindows.exitCode, onLinux.exitCode) << onWindows.err.toStdString();
            EXPECT_EQ(masked(onWindows.out, windowsName).toStdString(), masked(onLinux.out, linuxName).toStdString());
            EXPECT_EQ(masked(onWindows.err, windowsName).toStdString(), masked(onLinux.err, linuxName).toStdString());
            EXPECT_TRUE(masked(onWindows.out + onWindows.err, windowsName).contains(QLatin1String(c.windowsSays)))
                << c.windowsSays << " not in:\n"
                << onWindows.out.toStdString() << onWindows.err.toStdString();
        }
    }
}

} // namespace

TEST(WindowsPollModes, FindingADeviceAsOnLinux)
{
    const QString long1(200, QLatin1Char('a')), long2(200, QLatin1Char('b'));
    // A second's timeout, so that a late reply under Wine is not taken for
    // none; only station 2, which is not there, waits it out.
    const ModeCase cases[] = {
        {"scan of three, two there",
         {QStringLiteral("--stations"), QStringLiteral("1,3")},
         {QStringLiteral("--scan"), QStringLiteral("1-3"), QStringLiteral("-o"), QStringLiteral("1")}, 0,
         "      3  3000\nno reply: 2\n2 of 3 stations answered"},
        {"scan of a function both refuse",
         {QStringLiteral("--stations"), QStringLiteral("1,3"), QStringLiteral("--refuse-function"), QStringLiteral("4")},
         {QStringLiteral("--scan=1-3"), QStringLiteral("-v"), QStringLiteral("ir:1:1"), QStringLiteral("-o"),
          QStringLiteral("1"), QStringLiteral("--json")},
         0, "\"exception_name\":\"illegal function\""},
        {"report server id", {QStringLiteral("--stations"), QStringLiteral("1,7")},
         {QStringLiteral("-u"), QStringLiteral("-a"), QStringLiteral("7")}, 0, "QX768 PLC simulator"},
        // An exception is no good reply here: exit status 1.
        {"report server id refused", {QStringLiteral("--refuse-function"), QStringLiteral("17")},
         {QStringLiteral("--report-id")}, 1, "exception 1 (illegal function)"},
        {"identification over three replies",
         {QStringLiteral("--identity"), QStringLiteral("vendor=ACME"), QStringLiteral("--identity"),
          QStringLiteral("0x80=") + long1, QStringLiteral("--identity"), QStringLiteral("0x81=") + long2},
         {QStringLiteral("--identify"), QStringLiteral("--trace")}, 0, "  0x00  vendor name       ACME\n"},
        {"probe of a station lacking functions",
         {QStringLiteral("--refuse-function"), QStringLiteral("2"), QStringLiteral("--refuse-function"),
          QStringLiteral("6"), QStringLiteral("--refuse-function"), QStringLiteral("43"),
          QStringLiteral("--holding-registers"), QStringLiteral("300")},
         {QStringLiteral("--probe"), QStringLiteral("--probe-writes")}, 0, "requests"},
    };
    expectModesAsOnLinux(cases, std::size(cases));
}

TEST(WindowsPollModes, MapsAndHostWritesAsOnLinux)
{
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("plant.csv"));
    {
        QFile f(map);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // hr:101 holds 1100 and hr:103 1102 in the simulator.
        f.write("name,table,reference,type,scale,offset,unit,writable,description\n"
                "temp,hr,101,u16,0.1,-40,degC,yes,\"Supply temperature, after the mixer\"\n"
                "setpoint,hr,103,i16,0.5,,%,yes,\n");
    }
    QStringList coils;
    for (int i = 0; i < 37; ++i)
        coils << QString::number(i % 3 == 1 ? 1 : 0);
    const ModeCase cases[] = {
        // Written as 12.5 %: raw 25 (0x19) on the wire, read back as 12.5.
        {"a map's scaled value written in its unit",
         {},
         {QStringLiteral("--map"), map, QStringLiteral("--write"), QStringLiteral("hr:103=12.5"),
          QStringLiteral("--once"), QStringLiteral("--json"), QStringLiteral("--trace")},
         0, "tx 01 06 00 66 00 19 A8 1F"},
        {"37 coils in one frame",
         {},
         {QStringLiteral("-v"), QStringLiteral("coil:305:37"), QStringLiteral("--write"),
          QStringLiteral("coil:305=") + coils.join(QLatin1Char(',')), QStringLiteral("--once"),
          QStringLiteral("--json"), QStringLiteral("--trace")},
         0, "0F 01 30 00 25 05"},
    };
    expectModesAsOnLinux(cases, std::size(cases));
}

// The guide's host on a COM port (docs/examples/serial_host.cpp), against
// the Linux simulator: COM12 opens only as \\.\COM12; the settings read back
// as set (no parity: a pty has no parity bit); dropped replies are waited
// out and retried; with no PLC on the line its loop still ends.
TEST(WindowsSerialHost, TheGuidesRecipeOnAComPort)
{
    const QString host = windowsBuild() + QStringLiteral("/serial_host.exe");
    const struct {
        const char *name;
        QStringList simArguments; // empty: nothing on the line
        const char *scans;
        int exitCode;
        QList<QByteArray> wanted;
    } cases[] = {
        {"three scans", {QStringLiteral("--parity"), QStringLiteral("N")}, "3", 0,
         {"holding register 0 = 1000", "holding register 1 = 1001", "holding register 2 = 42",
          "3 scans, 3 good, 4 exchanges, 0 given up"}},
        // Seed 2 drops the replies to the first two reads, none three in a row.
        {"replies dropped",
         {QStringLiteral("--parity"), QStringLiteral("N"), QStringLiteral("--drop"), QStringLiteral("0.3"),
          QStringLiteral("--seed"), QStringLiteral("2")},
         "3", 0,
         {"retry: 0 of 9 bytes came\r\nretry: 0 of 9 bytes came\r\nholding register 0 = 1000",
          "holding register 2 = 42", "3 scans, 3 good, 6 exchanges, 0 given up"}},
        // The write and then the read given up after three tries of a second.
        {"no PLC", {}, "1", 1, {"retry: 0 of 8 bytes came", "1 scans, 0 good, 6 exchanges, 2 given up"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SimProcess> sim;
        PtyPair silent;
        QString line = silent.paths[0];
        if (!c.simArguments.isEmpty()) {
            sim = std::make_unique<SimProcess>(c.simArguments);
            ASSERT_TRUE(sim->started());
            line = sim->endpoint;
        }
        WineComPort com(12, line);
        ASSERT_TRUE(com.linked);
        const RunResult run = runProgram(wine(), {host, QStringLiteral("COM12"), QStringLiteral("19200"),
                                                  QStringLiteral("N"), QString::fromLatin1(c.scans)});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
        for (const QByteArray &text : c.wanted)
            EXPECT_TRUE(run.out.contains(text)) << text.toStdString() << " not in:\n" << run.out.toStdString();
    }
}
