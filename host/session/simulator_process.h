// The built-in simulator: qx768-sim started on a pseudo-terminal for the
// stations being polled. It ends with this object, and with qx768-poll
// however that ends (a signal, SIGKILL included): the child asks the kernel
// for SIGTERM when its parent dies (PR_SET_PDEATHSIG) before it execs.
//
// On Windows, which has no pseudo-terminals, qx768-sim.exe serves RTU over
// TCP on a loopback port of its choosing instead, and a job object ends it
// with qx768-poll.exe (simulator_process_win32.cpp).
#ifndef QX768_HOST_SIMULATOR_PROCESS_H
#define QX768_HOST_SIMULATOR_PROCESS_H

#include "cli/options.h"

#include <QSet>
#include <QString>

#include <memory>

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include <sys/types.h>
#endif

namespace host {

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;
    // Starts qx768-sim and points `line` at it; false with a message.
    bool start(const PollOptions &options, const QSet<int> &stations, LineSettings &line, QString &error);

private:
#ifdef Q_OS_WIN
    std::unique_ptr<QProcess> process;
    void *job = nullptr; // ends the simulator when qx768-poll.exe ends
#else
    pid_t pid = -1;
    int output = -1; // the simulator's standard output
#endif
};

} // namespace host

#endif
