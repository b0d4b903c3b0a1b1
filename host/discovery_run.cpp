// Runs the modes of finding a device on the line the options name.
#include "session/discovery.h"

#include "address/areas.h"
#include "line/capture_tap.h"
#include "line/transport_choice.h"
#include "output/output_queue.h"
#include "present/discovery_view.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace host {

namespace {

// The line as the options name it, opened, with the capture's tap; null
// with a message.
std::unique_ptr<Transport> openLine(const LineSettings &settings, bool quiet, CaptureTap *capture, QString &error)
{
    std::unique_ptr<Transport> t = makeTransport(settings);
    // The tap may be null. It is handed on as a bare pointer, so the capture has to outlive the
    // transport.
    t->setTap(capture);
    QString note;
    if (!t->open(error, note))
        return nullptr;
    // Only a line that did open is announced, so a failed trial of the serial sweep starts no new
    // connection in the capture.
    if (capture != nullptr)
        capture->lineOpened();
    if (!note.isEmpty() && !quiet)
        output::errorf("qx768-poll: %s\n", qPrintable(note));
    return t;
}

Asker askerOn(Transport &transport, bool trace)
{
    // The asker holds the transport by reference and must not be used once that is gone. Silence
    // comes back as an empty array, which the trace shows as (nothing).
    return [&transport, trace](const QByteArray &frame, int replyLength) {
        const QByteArray reply = transport.exchange(frame, replyLength).bytes;
        if (trace) {
            const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
            output::errorf("%s tx %s\n%s rx %s\n", qPrintable(time), frame.toHex(' ').toUpper().constData(),
                           qPrintable(time), reply.isEmpty() ? "(nothing)" : reply.toHex(' ').toUpper().constData());
        }
        return reply;
    };
}

QList<int> stationsOf(const PollOptions &o)
{
    // Never empty: without a station list the one default station is asked.
    return o.stations.isEmpty() ? QList<int>{o.station} : o.stations;
}

// The read functions' seeds of --probe: where the variables lie.
QMap<int, QList<int>> probeSeeds(const PollOptions &o)
{
    // Keyed by the read function, so variables of areas that share one gather in a single list,
    // repeated addresses included. The user's address is one-based, hence the minus one: 101 is
    // passed on as 100, together with the area's offset.
    QMap<int, QList<int>> seeds;
    for (const Variable &v : o.variables) {
        const qx768::AreaInfo &area = areaInfo(v.area);
        seeds[qx768::readFunction(area.table)].append(qx768::modbusAddress(area.offset, v.address - 1));
    }
    return seeds;
}

void print(const QByteArray &text)
{
    output::out(text);
}

// Tries every baud rate with every framing and goes on after a failure. The caller must go by
// opened, not by error: error keeps the last failed open even when other trials succeeded.
SerialReport sweepSerial(const PollOptions &o, CaptureTap *capture, bool &opened, QString &error)
{
    SerialReport report;
    report.device = o.line.device;
    report.read = discoveryRead(o, o.station);
    QElapsedTimer clock;
    clock.start();
    opened = false;
    for (int baud : serialBauds()) {
        for (const Framing &f : serialFramings()) {
            // A fresh copy for each trial, so o.line keeps the user's values.
            LineSettings s = o.line;
            s.baud = baud;
            s.parity = f.parity;
            s.stopBits = f.stopBits;
            s.lateGuardMs = 0;
            // The frames' own time on the wire comes on top: at 1200 baud
            // a read and its reply take over 100 ms.
            const int wireMs = (modbusReadFrame(report.read).size() + modbusReadReplyLength(report.read)) *
                               s.bitsPerChar() * 1000 / baud;
            // With an 8-byte request, a 7-byte reply and 11 bits a character, 1200 baud adds 15 *
            // 11 * 1000 / 1200 = 137 ms, 115200 baud only 1. A timeout the user gave replaces the
            // scan's default, not this wire time.
            s.responseTimeoutMs = (o.timeoutGiven ? o.line.responseTimeoutMs : kScanTimeoutMs) + wireMs;
            SerialTrial trial;
            trial.baud = baud;
            trial.framing = f;
            QString why;
            std::unique_ptr<Transport> t = openLine(s, true, capture, why);
            if (!t) {
                // A rate the port cannot take is that trial's; a port that
                // cannot be opened at all is the line's.
                trial.verdict.outcome = Outcome::LineDown;
                trial.verdict.detail = why;
                error = why;
            } else {
                opened = true;
                const Asker ask = askerOn(*t, o.trace);
                // The range is a single station, and first() below relies on its row being there.
                const ScanReport one = scanStations(ask, report.read, o.station, o.station);
                trial.verdict = one.rows.first().verdict;
                trial.values = one.rows.first().values;
                // The next trial opens the same device, so this one gives it up first.
                t->close();
            }
            report.trials.append(trial);
        }
    }
    report.elapsedMs = clock.elapsed();
    return report;
}

} // namespace

namespace {

int runMode(const PollOptions &o, CaptureTap *capture)
{
    using D = PollOptions::Discovery;
    QString error;
    if (o.discovery == D::ScanSerial) {
        bool opened = false;
        const SerialReport report = sweepSerial(o, capture, opened, error);
        // One trial that opened is enough for a report. Only when none did does the run end as a
        // line error, with the last trial's reason.
        if (!opened) {
            output::errorf("qx768-poll: %s\n", qPrintable(error));
            return ExitLine;
        }
        print(o.json ? serialReportJson(report) : serialReportText(report, o.zeroBased).toUtf8());
        for (const SerialTrial &t : report.trials)
            if (stationAnswered(t.verdict))
                return ExitOk;
        return ExitNoAnswer;
    }
    LineSettings settings = o.line;
    settings.lateGuardMs = 0;
    // Only the station scan swaps in its own timeout, as it may have to wait it out for each
    // silent station; the other modes keep the line's.
    if (o.discovery == D::Scan && !o.timeoutGiven)
        settings.responseTimeoutMs = kScanTimeoutMs;
    std::unique_ptr<Transport> transport = openLine(settings, o.quiet, capture, error);
    if (!transport) {
        output::errorf("qx768-poll: %s\n", qPrintable(error));
        return ExitLine;
    }
    const Asker ask = askerOn(*transport, o.trace);
    bool answered = false;
    switch (o.discovery) {
    case D::None:
    // Nothing is asked here: ScanSerial has returned above, and None leaves answered false.
    case D::ScanSerial: break;
    case D::Scan: {
        ScanReport report = scanStations(ask, discoveryRead(o, 0), o.scanFirst, o.scanLast);
        report.timeoutMs = settings.responseTimeoutMs;
        print(o.json ? scanReportJson(report) : scanReportText(report, o.zeroBased).toUtf8());
        for (const ScanRow &row : report.rows)
            answered = answered || stationAnswered(row.verdict);
        break;
    }
    case D::ReportId: {
        QList<ReportIdResult> results;
        for (int station : stationsOf(o))
            results.append(reportServerId(ask, station));
        print(o.json ? reportIdJson(results) : reportIdText(results).toUtf8());
        // Only a good result counts here, whereas the scan and the probe leave the decision to
        // stationAnswered().
        for (const ReportIdResult &r : results)
            answered = answered || r.verdict.outcome == Outcome::Good;
        break;
    }
    case D::Identify: {
        QList<IdentifyResult> results;
        for (int station : stationsOf(o))
            results.append(identifyDevice(ask, station));
        print(o.json ? identifyJson(results) : identifyText(results).toUtf8());
        // A single object read from one of the stations is enough for success.
        for (const IdentifyResult &r : results)
            answered = answered || !r.objects.isEmpty();
        break;
    }
    case D::Probe: {
        QList<ProbeReport> reports;
        for (int station : stationsOf(o))
            reports.append(probeStation(ask, station, probeSeeds(o), o.probeWrites));
        print(o.json ? probeJson(reports) : probeText(reports, o.zeroBased).toUtf8());
        for (const ProbeReport &r : reports)
            for (const ProbeRow &row : r.rows)
                answered = answered || stationAnswered(row.verdict);
        break;
    }
    }
    transport->close();
    return answered ? ExitOk : ExitNoAnswer;
}

} // namespace

int runDiscovery(const PollOptions &o)
{
    QString error;
    std::unique_ptr<CaptureTap> capture;
    if (!o.capturePath.isEmpty()) {
        capture = std::make_unique<CaptureTap>();
        // The capture is opened before the line, so a path that cannot be written ends the run
        // with nothing sent.
        if (!capture->open(o.capturePath, o.captureMax, o.line, QStringLiteral("qx768-poll " QX768_VERSION),
                           ExitCaptureLost, error)) {
            output::errorf("qx768-poll: %s\n", qPrintable(error));
            return ExitBadOptions;
        }
    }
    // The transport is a local of runMode() and is gone when it returns, so the tap outlives its
    // user. close() then writes out the frames still waiting for a verdict.
    const int status = runMode(o, capture.get());
    if (capture)
        capture->close();
    return status;
}

} // namespace host
