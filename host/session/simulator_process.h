// The built-in simulator: qx768-sim started on a pseudo-terminal for the
// stations being polled. It ends with this object, and with qx768-poll
// however that ends (a signal, SIGKILL included): the child asks the kernel
// for SIGTERM when its parent dies (PR_SET_PDEATHSIG) before it execs.
#ifndef QX768_HOST_SIMULATOR_PROCESS_H
#define QX768_HOST_SIMULATOR_PROCESS_H

#include "cli/options.h"

#include <QSet>
#include <QString>

#include <sys/types.h>

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;
    // Starts qx768-sim and returns the path of its line; false with a message.
    bool start(const PollOptions &options, const QSet<int> &stations, QString &path, QString &error);

private:
    pid_t pid = -1;
    int output = -1; // the simulator's standard output
};

#endif
