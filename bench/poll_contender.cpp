/*
 * Runs the poll program as a child process and works out its exchange rate from the running
 * counter it prints. Counter lines that arrive inside the window are kept as a first and a last
 * sample, each pairing the count with its arrival time and the child's CPU use. The result is the
 * difference between the two samples, so whatever the child did before the first one drops out.
 */
#include "poll_contender.h"

#include "process_cpu.h"

#include <QByteArray>
#include <QProcess>

#include <cstdlib>

Rate pollLoop(const std::string &pollPath, const std::string &driver, const QStringList &lineArgs, int words,
              double seconds)
{
    Rate rate;
    QProcess poll;
    poll.setProcessChannelMode(QProcess::SeparateChannels);
    poll.setStandardErrorFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("--driver"), QString::fromStdString(driver)};
    args << lineArgs
         << QStringList{QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("--block"), QStringLiteral("125"),
                        QStringLiteral("-v"), QStringLiteral("7:1:%1").arg(words), QStringLiteral("-l"),
                        QStringLiteral("0")};
    poll.start(QString::fromStdString(pollPath), args);
    if (!poll.waitForStarted(5000)) {
        rate.error = "cannot start " + pollPath;
        return rate;
    }
    const long long pid = poll.processId();
    const Window w(seconds, kPollWarmUpSeconds);
    long long firstTime = 0, firstCount = -1, lastTime = 0, lastCount = -1;
    ProcessCpu firstCpu, lastCpu;
    // The counters line under each table drawn: "scan N ms  exchanges N ...".
    const QByteArray key = "  exchanges ";
    while (monotonicNs() < w.end && poll.state() == QProcess::Running) {
        // The 50 ms limit lets the loop recheck the window's end and the child's state while no
        // output comes.
        if (!poll.canReadLine() && !poll.waitForReadyRead(50))
            continue;
        while (poll.canReadLine()) {
            const QByteArray text = poll.readLine();
            const long long now = monotonicNs();
            const int at = text.indexOf(key);
            if (at < 0 || now < w.start || now >= w.end)
                continue;
            // atoll stops at the first character after the digits, so the rest of the line does
            // not matter.
            const long long count = std::atoll(text.constData() + at + key.size());
            const ProcessCpu cpu = processCpu(pid);
            if (firstCount < 0) {
                firstCount = count;
                firstTime = now;
                firstCpu = cpu;
            }
            lastCount = count;
            lastTime = now;
            lastCpu = cpu;
        }
    }
    poll.terminate();
    if (!poll.waitForFinished(3000)) {
        poll.kill();
        poll.waitForFinished(3000);
    }
    // A rate needs two samples at different times; a lone sample leaves lastTime equal to
    // firstTime and ends here.
    if (firstCount < 0 || lastTime <= firstTime) {
        rate.error = "qx768-poll printed no scans";
        return rate;
    }
    // Counts of 1000 and 5000 read 2 s apart give 4000 exchanges over 2 seconds.
    rate.exchanges = static_cast<double>(lastCount - firstCount);
    rate.seconds = static_cast<double>(lastTime - firstTime) / 1e9;
    if (firstCpu.allNs >= 0 && lastCpu.allNs >= 0)
        rate.cpuNs = lastCpu.allNs - firstCpu.allNs;
    if (firstCpu.mainNs >= 0 && lastCpu.mainNs >= 0)
        rate.mainCpuNs = lastCpu.mainNs - firstCpu.mainNs;
    return rate;
}
