/*
 * Starts the simulator as a child process, waits for the first line it prints and returns that as
 * the path of its line; the destructor ends the child, also after a failed start.
 */
#include "simulator_process.h"

#include <QCoreApplication>

#include <algorithm>

SimulatorProcess::~SimulatorProcess()
{
    if (process.state() != QProcess::NotRunning) {
        // Asked to end first and killed after 3 seconds; the last wait lets the process finish
        // before QProcess is destroyed.
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
}

bool SimulatorProcess::start(const PollOptions &o, const QSet<int> &stations, QString &path, QString &error)
{
    QString program = o.simPath;
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/qx768-sim");
    // Keeps the Modbus unit addresses 1 to 247: the set {5, 0, 2} becomes "2,5", and with none
    // left the option is omitted.
    QList<int> sorted;
    for (int s : stations)
        if (s >= 1 && s <= 247)
            sorted << s;
    std::sort(sorted.begin(), sorted.end());
    QStringList list;
    for (int s : sorted)
        list << QString::number(s);
    QStringList args{QStringLiteral("--pty")};
    if (!list.isEmpty())
        args << QStringLiteral("--stations") << list.join(QLatin1Char(','));
    if (o.recordFraming)
        args << QStringLiteral("--record-framing");
    if (o.simVerbose)
        args << QStringLiteral("--verbose");
    args << o.simArguments;
    process.setReadChannel(QProcess::StandardOutput);
    process.setProcessChannelMode(o.simVerbose ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000)) {
        error = QStringLiteral("cannot start the simulator %1: %2").arg(program, process.errorString());
        return false;
    }
    // Output may come in pieces, so the wait repeats until a full line is there; the 5 seconds
    // apply to each piece.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(5000)) {
            error = QStringLiteral("the simulator %1 did not name its line: %2")
                        .arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
            return false;
        }
    }
    path = QString::fromLocal8Bit(process.readLine()).trimmed();
    return true;
}
