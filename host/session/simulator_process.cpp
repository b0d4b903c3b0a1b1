/*
 * Runs the simulator as a child process and reads from its standard output which pseudo-terminal
 * to poll. start prepares the arguments, forks, learns through a second pipe whether the exec
 * worked, then waits for the first line. From the fork on, the members hold the child and its
 * output, and the destructor ends whatever start left running, also after a start that failed
 * late.
 */
#include "session/simulator_process.h"

#include "session/simulator_arguments.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {

constexpr int kStartMs = 5000;

// Polls every 10 ms rather than blocking, so a child that will not end cannot hold the caller.
// Success also reaps the child.
bool waitExit(pid_t pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        QThread::msleep(10);
    } while (clock.elapsed() < ms);
    return false;
}

} // namespace

SimulatorProcess::~SimulatorProcess()
{
    if (output >= 0)
        ::close(output);
    // A polite end first, with 3 s for it, then SIGKILL, which the child cannot ignore.
    if (pid > 0) {
        kill(pid, SIGTERM);
        if (!waitExit(pid, 3000)) {
            kill(pid, SIGKILL);
            waitExit(pid, 1000);
        }
    }
}

bool SimulatorProcess::start(const PollOptions &o, const QSet<int> &stations, LineSettings &line, QString &error)
{
    QString program = o.simPath;
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/qx768-sim");
    const QStringList args = QStringList{program} + simulatorArguments(o, stations, {QStringLiteral("--pty")});

    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a child of a threaded process are made.
    std::vector<QByteArray> storage;
    // argv points into these byte arrays, so they must live until the exec.
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    int errorPipe[2];
    // Close-on-exec makes a successful exec close the child's end of errorPipe, which the parent
    // sees as end of file.
    if (pipe2(pipeFds, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
        error = QStringLiteral("cannot start the simulator: no pipe");
        return false;
    }
    const pid_t parent = getpid();
    const bool quiet = !o.simVerbose;
    pid = fork();
    if (pid < 0) {
        error = QStringLiteral("cannot start the simulator %1: fork failed").arg(program);
        return false;
    }
    if (pid == 0) {
        // Linux sends this signal when the forking thread ends, so start belongs on a thread that
        // outlives the need for the simulator.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before the prctl would never trigger the signal; the changed parent
        // id shows it.
        if (getppid() != parent)
            _exit(127);
        dup2(pipeFds[1], STDOUT_FILENO);
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        const char failed = 1;
        const ssize_t ignored = ::write(errorPipe[1], &failed, 1);
        (void)ignored;
        _exit(127);
    }
    ::close(pipeFds[1]);
    ::close(errorPipe[1]);
    output = pipeFds[0];
    char failed = 0;
    // Blocks until the exec succeeds (0 bytes) or fails (1 byte). The parent's own write end must
    // be closed by now, or end of file would never come.
    const bool execFailed = ::read(errorPipe[0], &failed, 1) == 1;
    ::close(errorPipe[0]);
    if (execFailed) {
        waitExit(pid, 1000);
        // Already reaped, so the destructor must not signal this pid.
        pid = -1;
        error = QStringLiteral("cannot start the simulator %1: it cannot be run").arg(program);
        return false;
    }
    // Its first line names the pseudo-terminal.
    QByteArray named;
    QElapsedTimer clock;
    clock.start();
    while (!named.contains('\n')) {
        pollfd p{output, POLLIN, 0};
        // One limit for the whole line, however many pieces it comes in: after 1200 ms, 3800
        // remain.
        const int wait = kStartMs - static_cast<int>(clock.elapsed());
        char c[256];
        ssize_t n = 0;
        if (wait <= 0 || ::poll(&p, 1, wait) <= 0 || (n = ::read(output, c, sizeof c)) <= 0) {
            error = QStringLiteral("the simulator %1 did not name its line").arg(program);
            return false;
        }
        named.append(c, static_cast<int>(n));
    }
    line.device = QString::fromLocal8Bit(named.left(named.indexOf('\n'))).trimmed();
    return true;
}

} // namespace host
