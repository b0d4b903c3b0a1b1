// qx768-poll: the reference host of the QX768 driver. It loads the driver
// library at run time as an HMI runtime does, runs the ComCommunication /
// DataCom loop on a communication thread, and shows the PLC's values.
#include "driver_api.h"
#include "line.h"
#include "options.h"
#include "poller.h"
#include "report.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <memory>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};
Poller *g_poller = nullptr;

void onSignal(int)
{
    g_stop = true;
}

void OSTREL_CDECL onOnceReadDone(int, int sourceKind, int sourceId, int status)
{
    if (g_poller)
        g_poller->onceReadDone(sourceKind, sourceId, status);
}

void OSTREL_CDECL onCommError(QList<QueuedRequest> *, int sourceKind, int)
{
    if (g_poller)
        g_poller->commError(sourceKind);
}

constexpr int kWriteSourceKind = 1;
constexpr int kReadOnceSourceKind = 2;

int fail(int status, const QString &message)
{
    std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(message));
    return status;
}

// The library beside the program (a build folder), then in the installed
// library folder, then wherever the system's loader finds it.
QString defaultDriverPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {dir + QStringLiteral("/libostrel_qx768.so"),
                                     dir + QStringLiteral("/../" QX768_INSTALL_LIBDIR "/libostrel_qx768.so")})
        if (QFileInfo::exists(candidate))
            return candidate;
    return QStringLiteral("libostrel_qx768.so.1");
}

int stationOf(const PollOptions &o, int station)
{
    return station != 0 ? station : o.station;
}

class Simulator {
public:
    ~Simulator()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(1000);
        }
    }

    // Starts qx768-sim on a pseudo-terminal and returns the path to open.
    bool start(const PollOptions &o, const QSet<int> &stations, QString &path, QString &error)
    {
        QString program = o.simPath;
        if (program.isEmpty())
            program = QCoreApplication::applicationDirPath() + QStringLiteral("/qx768-sim");
        QStringList list;
        for (int s : stations)
            if (s >= 1 && s <= 247)
                list << QString::number(s);
        std::sort(list.begin(), list.end(), [](const QString &x, const QString &y) { return x.toInt() < y.toInt(); });
        QStringList args{QStringLiteral("--pty")};
        if (!list.isEmpty())
            args << QStringLiteral("--stations") << list.join(QLatin1Char(','));
        if (o.recordFraming)
            args << QStringLiteral("--record-framing");
        if (o.simVerbose)
            args << QStringLiteral("--verbose");
        args << o.simArguments;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        process.setProcessChannelMode(o.simVerbose ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
        process.start(program, args);
        if (!process.waitForStarted(5000)) {
            error = QStringLiteral("cannot start the simulator %1: %2").arg(program, process.errorString());
            return false;
        }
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

private:
    QProcess process;
};

ValueFormat formatFor(const PollOptions &o, int area, int address, int station)
{
    for (const Variable &v : o.variables)
        if (v.area == area && v.address == address && stationOf(o, v.station) == station)
            return v.format;
    return defaultFormat(area);
}

QStringList readValues(DriverApi &api, const Variable &v, int station)
{
    const QString address = QString::number(v.address);
    QByteArray bytes;
    api.GetRegisterData(0, v.area, &address, station, &bytes, v.elements());
    return formatValues(v.format, bytes, v.count);
}

// Queues one write with SetRegisterData, in the format of the variable at
// its address. False only for values that are not of that format.
bool queueWrite(DriverApi &api, const PollOptions &o, const WriteOption &w, int id, QString &error)
{
    const int station = stationOf(o, w.station);
    const ValueFormat format = formatFor(o, w.area, w.address, station);
    QByteArray bytes;
    if (!encodeValues(format, w.values, bytes, error)) {
        error = QStringLiteral("write %1:%2: %3").arg(w.area).arg(w.address).arg(error);
        return false;
    }
    const QString address = QString::number(w.address);
    const QString name = QStringLiteral("write%1").arg(id);
    const int elements = w.values.size() * format.wordsPerValue();
    if (api.SetRegisterData(&name, w.area, &address, station, &bytes, elements, kWriteSourceKind, id) == 0)
        std::fprintf(stderr, "qx768-poll: write %d:%d was refused (area %d cannot be written)\n", w.area, w.address,
                     w.area);
    return true;
}

// Lines typed while polling, handed from a reader thread to the main thread.
struct Console {
    std::mutex mutex;
    std::deque<QString> lines;
};

QList<PlannedBlock> planScan(DriverApi &api, ComInfo &info, const QList<ReadVarInfo> &vars)
{
    // Each block is handed out once and given up at once (no retries, no
    // reply), which rotates the cyclic list without touching a line.
    info.retryLimit = 0;
    const int blocks = api.ReCreatReadVarList(&vars);
    QList<PlannedBlock> plan;
    for (int i = 0; i < blocks; ++i) {
        PendingFrame *f = api.ComCommunication();
        if (f == nullptr)
            break;
        plan.append({f->request.areaType, f->request.startAddress, f->request.length, f->request.station,
                     f->bytes.left(f->sendLength), f->replyLength});
        api.DataCom(nullptr, 0);
    }
    return plan;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PollOptions o;
    QString error;
    int status = ExitOk;
    if (!parsePollOptions(app.arguments(), o, error, status))
        return fail(status, error + (status == ExitBadOptions ? QStringLiteral(" (see --help)") : QString()));
    if (o.help) {
        std::fputs(qPrintable(pollUsage()), stdout);
        return ExitOk;
    }

    DriverApi api;
    const QString driverPath = o.driverPath.isEmpty() ? defaultDriverPath() : o.driverPath;
    if (!api.load(driverPath, error))
        return fail(ExitDriver, error);

    // One Modbus request carries at most 123 registers in a write (125 in a
    // read, 250 bytes of bits); a record write frame at most 116 words.
    const int cap = o.recordFraming ? 116 : 123;
    if (o.block > cap) {
        std::fprintf(stderr, "qx768-poll: --block %d is more than one frame carries; using %d\n", o.block, cap);
        o.block = cap;
    }

    ComInfo info{};
    info.maxBlockLength = o.block;
    info.stationNo = o.station;
    info.retryLimit = o.retries;
    info.multiStation = o.multiStation ? 1 : 0;
    info.altFraming = o.recordFraming ? 1 : 0;
    info.localTag = o.tag;
    info.writeMode = o.imageOnly ? 0 : 2;
    info.notifyId = 1;
    api.SetComInfo(&info);
    api.RegistCallBackFuncIntf(onOnceReadDone, onCommError);

    QList<ReadVarInfo> vars;
    QSet<int> stations{o.station};
    for (const Variable &v : o.variables) {
        ReadVarInfo r{};
        r.areaType = static_cast<unsigned char>(v.area);
        r.station = static_cast<unsigned char>(stationOf(o, v.station));
        r.addressText = QString::number(v.address);
        r.hostText = v.name;
        r.count = v.elements();
        vars.append(r);
        if (o.multiStation)
            stations.insert(r.station);
    }
    for (const WriteOption &w : o.writes)
        if (o.multiStation)
            stations.insert(stationOf(o, w.station));
    for (const Variable &v : o.readOnce)
        if (o.multiStation)
            stations.insert(stationOf(o, v.station));

    if (o.plan) {
        const QList<PlannedBlock> plan = planScan(api, info, vars);
        std::fputs(qPrintable(renderPlan(plan, o.line.baud, o.line.bitsPerChar(), o.line.silenceUs())), stdout);
        return ExitOk;
    }

    Simulator simulator;
    if (o.simulate) {
        QString path;
        if (!simulator.start(o, stations, path, error))
            return fail(ExitLine, error);
        o.line.device = path;
        // A pseudo-terminal has no parity bit to set.
        o.line.parity = 'N';
    }
    const int blocks = api.ReCreatReadVarList(&vars);

    for (int k = 0; k < o.writes.size(); ++k) {
        if (!queueWrite(api, o, o.writes.at(k), k + 1, error))
            return fail(ExitBadOptions, error);
    }
    QList<ReadOnceResult> readOnce;
    for (int k = 0; k < o.readOnce.size(); ++k) {
        const Variable &v = o.readOnce.at(k);
        VarRequest r{};
        r.sourceKind = kReadOnceSourceKind;
        r.sourceId = k + 1;
        r.tag = o.tag;
        r.areaType = v.area;
        r.addressText = QString::number(v.address);
        r.station = stationOf(o, v.station);
        r.length = v.elements();
        api.AddListOnceReadVar(&r, 0);
        readOnce.append({v, stationOf(o, v.station), false, {}});
    }

    PollEvents events;
    PollSettings settings;
    settings.blocks = blocks;
    settings.intervalMs = o.once ? 0 : o.intervalMs;
    settings.trace = o.trace;
    // The line lives on the communication thread, which alone uses it.
    std::promise<QString> opened;
    std::unique_ptr<QThread> communication(QThread::create([&] {
        Line line(o.line);
        QString openError;
        if (!line.open(openError)) {
            opened.set_value(openError.isEmpty() ? QStringLiteral("cannot open the line") : openError);
            return;
        }
        opened.set_value(QString());
        Poller poller(api, info, line, settings, events);
        g_poller = &poller;
        poller.run(g_stop);
        g_poller = nullptr;
    }));
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    communication->start();
    error = opened.get_future().get();
    if (!error.isEmpty()) {
        communication->wait();
        return fail(ExitLine, error);
    }

    // Writes typed while polling are queued by the main thread, concurrently
    // with the communication thread's loop. The reader blocks on standard
    // input, so it is left to end with the process.
    auto console = std::make_shared<Console>();
    if (o.interactive) {
        std::thread([console, &events] {
            std::string text;
            while (std::getline(std::cin, text)) {
                {
                    std::lock_guard<std::mutex> lock(console->mutex);
                    console->lines.push_back(QString::fromStdString(text).trimmed());
                }
                events.changed.notify_all();
            }
        }).detach();
    }
    int typedWrites = 0;

    const bool tty = isatty(STDOUT_FILENO) != 0 && !o.json && !o.once;
    qint64 shownScans = 0;
    int readOnceReported = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(events.mutex);
        events.changed.wait_for(lock, std::chrono::milliseconds(100));
        while (!events.onceReads.empty()) {
            const OnceReadDone done = events.onceReads.front();
            events.onceReads.pop_front();
            const int k = done.sourceId - 1;
            if (done.sourceKind != kReadOnceSourceKind || k < 0 || k >= readOnce.size())
                continue;
            ++readOnceReported;
            readOnce[k].ok = done.status == OnceReadCompleted;
            lock.unlock();
            if (readOnce[k].ok)
                readOnce[k].values = readValues(api, readOnce[k].variable, readOnce[k].station);
            if (!o.json)
                std::printf("read-once %d:%d: %s\n", readOnce[k].variable.area, readOnce[k].variable.address,
                            readOnce[k].ok ? qPrintable(readOnce[k].values.join(QLatin1Char(' '))) : "failed");
            lock.lock();
        }
        for (;;) {
            QString typed;
            {
                std::lock_guard<std::mutex> consoleLock(console->mutex);
                if (console->lines.empty())
                    break;
                typed = console->lines.front();
                console->lines.pop_front();
            }
            if (typed.isEmpty())
                continue;
            lock.unlock();
            WriteOption w;
            QString message;
            if (!parseWriteOption(typed, w, message) || !queueWrite(api, o, w, 1000 + ++typedWrites, message))
                std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(message.replace(QLatin1String("--write "), QString())));
            lock.lock();
        }
        const qint64 scans = events.scans;
        const qint64 scanMs = events.lastScanMs;
        const qint64 exchanges = events.exchanges;
        const QMap<int, StationStats> stats = events.stations;
        const bool finished = events.finished;
        lock.unlock();
        if (scans > shownScans) {
            shownScans = scans;
            // The main thread reads the image while the communication thread
            // goes on polling, as an HMI's display does.
            QList<ValueRow> rows;
            for (const Variable &v : o.variables)
                rows.append({v, stationOf(o, v.station), readValues(api, v, stationOf(o, v.station))});
            const bool readOnceDone = readOnceReported >= readOnce.size();
            if (o.json) {
                const QJsonObject object =
                    scanObject(scans, scanMs, rows, readOnceDone ? readOnce : QList<ReadOnceResult>(), stats, exchanges);
                std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
            } else {
                std::printf("%s%s%s", tty ? "\033[H\033[2J" : "", qPrintable(renderTable(rows)),
                            qPrintable(renderCounters(stats, exchanges, scanMs)));
            }
            std::fflush(stdout);
            if (o.once && (readOnceDone || scans >= 3))
                g_stop = true;
        }
        if (finished)
            break;
    }
    communication->wait();

    StationStats total;
    for (const StationStats &s : events.stations)
        total.add(s);
    std::fputs(qPrintable(renderStatistics(events.stations)), o.json ? stderr : stdout);
    if (total.sent > 0 && total.good == 0)
        return fail(ExitNoAnswer, QStringLiteral("the PLC never answered"));
    return ExitOk;
}
