/*
 * Runs the simulator through QProcess and points the line at the loopback TCP address it prints
 * first. start launches it, puts it in a job object, then reads and checks that address before it
 * touches the line settings. The process and job handle stay in the members, so the destructor
 * also ends a simulator whose start failed after the launch.
 */
#include "session/simulator_process.h"

#include "session/simulator_arguments.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <windows.h>

namespace host {

namespace {

constexpr int kStartMs = 5000;
constexpr int kExitMs = 3000;

// A job that kills what it holds when its last handle closes: when
// qx768-poll.exe ends, however it ends, the simulator ends with it.
HANDLE killOnCloseJob()
{
    // The handle is the caller's to keep: closing it is what ends the processes in the job.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

} // namespace

SimulatorProcess::~SimulatorProcess()
{
    if (process) {
        // The process is killed and waited for first; closing the job then ends what may still be
        // in it.
        process->kill();
        process->waitForFinished(kExitMs);
    }
    if (job != nullptr)
        CloseHandle(job);
}

bool SimulatorProcess::start(const PollOptions &o, const QSet<int> &stations, LineSettings &line, QString &error)
{
    QString program = o.simPath;
    if (program.isEmpty()) {
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/qx768-sim.exe");
        // Only the default path is looked for here. A program named in the options goes straight
        // to the launch, whose failure carries Qt's own error text.
        if (!QFileInfo::exists(program)) {
            error = QStringLiteral("--simulate needs qx768-sim.exe beside qx768-poll.exe (%1 is not there); "
                                   "or name it with --sim, or poll a line (a COM port, --tcp, --modbus-tcp)")
                        .arg(QDir::toNativeSeparators(program));
            return false;
        }
    }
    process = std::make_unique<QProcess>();
    process->setProgram(program);
    // Port 0 lets the system pick a free port, which is why the address has to be read back.
    process->setArguments(simulatorArguments(o, stations, {QStringLiteral("--tcp-listen"), QStringLiteral("127.0.0.1:0")}));
    process->setStandardInputFile(QProcess::nullDevice());
    // Only standard error is forwarded; standard output must stay readable here for the address.
    if (o.simVerbose)
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted(kStartMs)) {
        error = QStringLiteral("cannot start the simulator %1: %2").arg(program, process->errorString());
        // Nothing was started, so the destructor gets nothing to kill.
        process.reset();
        return false;
    }
    // The job needs a process id, so it comes after the launch. Without a job or a handle the
    // start goes on, and the destructor's kill still ends the simulator.
    job = killOnCloseJob();
    if (job != nullptr) {
        const HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                         static_cast<DWORD>(process->processId()));
        if (child != nullptr) {
            AssignProcessToJobObject(job, child);
            // Membership of the job does not depend on this handle.
            CloseHandle(child);
        }
    }
    // Its first line names the address it listens on: 127.0.0.1:PORT.
    QElapsedTimer clock;
    clock.start();
    while (!process->canReadLine()) {
        // What is left of one 5 s limit for the whole line, not a new limit for each piece.
        const int wait = kStartMs - static_cast<int>(clock.elapsed());
        if (wait <= 0 || !process->waitForReadyRead(wait)) {
            error = QStringLiteral("the simulator %1 did not name its line").arg(program);
            return false;
        }
    }
    const QString named = QString::fromLocal8Bit(process->readLine()).trimmed();
    const int colon = named.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = named.mid(colon + 1).toInt(&ok);
    if (colon <= 0 || !ok || port <= 0 || port > 65535) {
        error = QStringLiteral("the simulator %1 named no TCP port: %2").arg(program, named);
        return false;
    }
    line.device.clear();
    line.tcpHost = named.left(colon);
    line.tcpPort = static_cast<quint16>(port);
    // The simulator speaks RTU frames over the TCP connection, not Modbus TCP.
    line.modbusTcp = false;
    return true;
}

} // namespace host
