// qx768-poll: the reference host of the QX768 driver. It loads the driver
// library at run time as an HMI runtime does, runs the ComCommunication /
// DataCom loop on a communication thread, and shows the PLC's values from
// the main thread.
#include "line/capture_tap.h"
#include "line/unit_zero.h"
#include "session/communication.h"
#include "present/display.h"
#include "session/driver_session.h"
#include "cli/options.h"
#include "output/output_queue.h"
#include "present/listener.h"
#include "present/report.h"
#include "session/discovery.h"
#include "session/simulator_process.h"
#include "web/web_server.h"
#include "northbound/northbound.h"
#include "northbound/value_record.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace host;

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signals{0};

void onSignal(int)
{
    g_stop = true;
    ++g_signals;
}

// After Ctrl-C or SIGTERM, what the outputs hold gets this long at most, so
// that no output holds the end.
constexpr int kSignalledDrainMs = 500;

// Waits for the outputs as finishAll says, and gives the exit status. A
// writer still blocked in a write (a reader that stopped) is not waited
// for: the program ends at once, its simulator with it (it is asked to end
// when its parent does).
int finish(int status)
{
    const output::Ending ending = output::finishAll(status, g_signals, kSignalledDrainMs);
    if (ending.leftBehind)
        std::_Exit(ending.status);
    return ending.status;
}

int fail(int status, const QString &message)
{
    output::errorf("qx768-poll: %s\n", qPrintable(message));
    return finish(status);
}

void onQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    output::err((message + QLatin1Char('\n')).toLocal8Bit());
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    // A closed standard output ends the program, as in any pipeline, even
    // when started with SIGPIPE ignored (the display stops on a failed
    // write too, for when Qt's sockets ignore it).
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_DFL);
#endif
    QCoreApplication app(argc, argv);
    PollOptions o;
    QString error;
    int status = ExitOk;
    if (!parsePollOptions(app.arguments(), o, error, status))
        return fail(status, error + (status == ExitBadOptions ? QStringLiteral(" (see --help)") : QString()));
    unit_zero::setStandIn(o.line.unitZeroStation);
    if (o.help) {
        std::fputs(qPrintable(pollUsage()), stdout);
        return ExitOk;
    }
    if (o.version) {
        std::printf("qx768-poll %s\n", QX768_VERSION);
        return ExitOk;
    }

    if (!o.quiet)
        for (const QString &note : o.notes)
            std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(note));
    if (o.discovery != PollOptions::Discovery::None) {
        // Finding a device needs no driver: the simulator, when asked for,
        // serves the stations named.
        SimulatorProcess simulator;
        if (o.simulate) {
            QSet<int> stations;
            for (int s : o.stations.isEmpty() ? QList<int>{o.station} : o.stations)
                stations.insert(s);
            if (!simulator.start(o, stations, o.line, error))
                return fail(ExitLine, error);
            o.line.parity = 'N';
            o.line.simulator = true;
        }
        output::startStandardStreams(ExitOutputLost);
        qInstallMessageHandler(onQtMessage);
        return finish(host::runDiscovery(o));
    }
    // A bystander on another master's line needs no driver.
    if (o.listen) {
        output::startStandardStreams(ExitOutputLost);
        qInstallMessageHandler(onQtMessage);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        return finish(host::listenToLine(o, g_stop));
    }
    DriverSession session(o);
    if (!session.load(error))
        return fail(ExitDriver, error);
    session.configure();
    const ExactReads exact = session.exactReads();
    if (o.plan) {
        std::fputs(qPrintable(renderPlan(session.planScan(exact), o.line.baud, o.line.bitsPerChar(), o.line.silenceUs(),
                                         o.zeroBased)),
                   stdout);
        return ExitOk;
    }

    // From here on every output goes through its queue (output_queue.h).
    output::startStandardStreams(ExitOutputLost);
    qInstallMessageHandler(onQtMessage);
    PollEvents events;
    Display display(o, session, events, g_stop);
    // The records of each scan for the consumers beyond the display: built
    // on the main thread only when one is added (addSink).
    northbound::ValueFeed valueFeed(
        o.variables, [&session](int s) { return session.stationOf(s); }, o.zeroBased,
        [&session](const Variable &v, int s) { return session.readBytes(v, s); });
    display.setFeed(&valueFeed);
    northbound::Northbound north(o, session, valueFeed);
    if (!north.start(error))
        return fail(ExitBadOptions, error);
    if (!display.openCsv(error))
        return fail(ExitBadOptions, error);
    for (int k = 0; k < o.writes.size(); ++k)
        if (!display.queueWrite(o.writes.at(k), k + 1, error))
            return fail(ExitBadOptions, error);

    SimulatorProcess simulator;
    if (o.simulate) {
        if (!simulator.start(o, session.stations(), o.line, error))
            return fail(ExitLine, error);
        // A pseudo-terminal has no parity bit to set.
        o.line.parity = 'N';
        o.line.simulator = true;
    }

    // After the simulator has started: its pty names the line.
    std::unique_ptr<CaptureTap> capture;
    if (!o.capturePath.isEmpty()) {
        capture = std::make_unique<CaptureTap>();
        if (!capture->open(o.capturePath, o.captureMax, o.line, QStringLiteral("qx768-poll " QX768_VERSION),
                           ExitCaptureLost, error))
            return fail(ExitBadOptions, error);
    }

    PollSettings settings;
    settings.blocks = session.buildCyclicList(exact);
    settings.exact = exact;
    settings.mergeBlockLength = session.blockLength();
    settings.variables = [&session] { return session.variables(); };
    settings.retries = o.retries;
    settings.notes = !o.quiet;
    settings.onceReads = o.readOnce.size();
    settings.intervalMs = o.once ? 0 : o.intervalMs;
    settings.scanLimit = o.once ? 1 : o.polls;
    settings.reconnect = !o.once;
    settings.trace = o.trace;
    settings.recordFraming = o.recordFraming;
    // The host builds the Modbus write frames; the driver keeps those of the
    // record framing.
    settings.hostWrites = !o.recordFraming;
    settings.writeFunctions = {o.writeFunctionCoils, o.writeFunctionRegisters};
    settings.blockLength = session.blockLength();
    settings.driverSettings = session.comInfo();
    settings.responseTimeoutMs = o.line.responseTimeoutMs;
    o.line.recordFraming = o.recordFraming;
    settings.severalStations = session.stations().size() > 1;
    settings.demoteAfter = o.demoteAfter;
    settings.demoteMaxMs = o.demoteMaxMs;
    display.queueReadOnce();

    std::unique_ptr<WebServer> web;
    if (o.http.enabled()) {
        web = std::make_unique<WebServer>(o, [&events] { events.changed.notify_all(); });
        if (!web->start(error))
            return fail(error.startsWith(QLatin1String("--http ")) ? ExitLine : ExitBadOptions, error);
        std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(web->banner()));
        display.setWriteSource(web.get());
        web->followWrites(session.writeFeeder());
        valueFeed.addSink(web.get());
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto communication = std::make_unique<CommunicationThread>(session.api(), o.line, settings, events,
                                                               session.writeFeeder(), g_stop, capture.get());
    if (!communication->start(error))
        return fail(ExitLine, error);
    status = display.run();
    north.stop();
    // The line closed and its last exchange's records handed over before
    // the outputs are waited for.
    communication.reset();
    if (capture)
        capture->close();
    return finish(status);
}
