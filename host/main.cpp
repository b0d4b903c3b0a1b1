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
#include "present/report.h"
#include "session/simulator_process.h"
#include "northbound/northbound.h"
#include "northbound/value_record.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int)
{
    g_stop = true;
}

int fail(int status, const QString &message)
{
    std::fprintf(stderr, "qx768-poll: %s\n", qPrintable(message));
    return status;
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
        if (!capture->open(o.capturePath, o.captureMax, o.line, QStringLiteral("qx768-poll " QX768_VERSION), error))
            return fail(ExitBadOptions, error);
    }

    PollSettings settings;
    settings.blocks = session.buildCyclicList(exact);
    settings.exact = exact;
    settings.mergeBlockLength = o.multiStation ? session.blockLength() : 0;
    settings.variables = session.variables();
    settings.retries = o.retries;
    settings.notes = !o.quiet;
    settings.onceReads = o.readOnce.size();
    settings.intervalMs = o.once ? 0 : o.intervalMs;
    settings.scanLimit = o.once ? 1 : 0;
    settings.reconnect = !o.once;
    settings.trace = o.trace;
    settings.recordFraming = o.recordFraming;
    settings.driverSettings = session.comInfo();
    settings.responseTimeoutMs = o.line.responseTimeoutMs;
    o.line.recordFraming = o.recordFraming;
    settings.severalStations = session.stations().size() > 1;
    settings.demoteAfter = o.demoteAfter;
    settings.demoteMaxMs = o.demoteMaxMs;
    display.queueReadOnce();

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    CommunicationThread communication(session.api(), o.line, settings, events, session.writeFeeder(), g_stop,
                                      capture.get());
    if (!communication.start(error))
        return fail(ExitLine, error);
    const int polled = display.run();
    north.stop();
    return polled;
}
