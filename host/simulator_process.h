// The built-in simulator: qx768-sim started on a pseudo-terminal for the
// stations being polled, and ended with this object.
#ifndef QX768_HOST_SIMULATOR_PROCESS_H
#define QX768_HOST_SIMULATOR_PROCESS_H

#include "options.h"

#include <QProcess>
#include <QSet>
#include <QString>

class SimulatorProcess {
public:
    ~SimulatorProcess();
    // Starts qx768-sim and returns the path of its line; false with a message.
    bool start(const PollOptions &options, const QSet<int> &stations, QString &path, QString &error);

private:
    QProcess process;
};

#endif
