/*
 * Turns the bytes a transport receives into exchanges that are printed and, if asked, captured.
 * The transport gives each read to a Reads tap; the loop in listenToLine drains those into
 * Listener::read and then calls idle, so that silence alone can also end a frame or a wait for a
 * reply. Frames pass from the splitter to the pairer, and finished exchanges to show. finish
 * flushes these stages in the same order, so it has to follow the last read and precede both the
 * closing of the capture and the final counts.
 */
#include "present/listener.h"

#include "line/capture_tap.h"
#include "line/frame_splitter.h"
#include "line/transport_choice.h"
#include "line/wire_clock.h"
#include "output/output_queue.h"
#include "present/listen_output.h"
#include "protocol/wire_time.h"
#include "session/listened_exchanges.h"

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <vector>

namespace host {

namespace {

// The longest wait for bytes before the stop flag and the timeouts are
// looked at again.
constexpr int kLookMs = 50;

// Every read of the line with the time it was taken: the transport hands
// each to its tap.
class Reads : public LineTap {
public:
    struct Read {
        QByteArray bytes;
        qint64 ns;
    };
    void crossed(Direction direction, const QByteArray &bytes, qint64 ns) override
    {
        if (direction == Direction::Received)
            reads.push_back({bytes, ns});
    }
    std::vector<Read> reads;
};

class Listener {
public:
    // The splitter and the pairer work in nanoseconds: the silence comes in microseconds (times
    // 1000), the timeout in milliseconds (times 1000000). The wall clock and the monotonic clock
    // are read together here, as wallMs converts from one to the other by this pair.
    Listener(const PollOptions &o, CaptureTap *c)
        : options(o), capture(c),
          splitter(qx768::wireNs(1, o.line.bitsPerChar(), o.line.baud), 1000LL * o.line.silenceUs(),
                   1000000LL * o.line.responseTimeoutMs),
          pairer(1000000LL * o.line.responseTimeoutMs), defaultStation(o.stations.isEmpty() ? -1 : o.station),
          wallMsAtStart(QDateTime::currentMSecsSinceEpoch()), monotonicNsAtStart(wire_clock::nowNs())
    {
    }

    void frames(const QList<LineFrame> &frames)
    {
        for (const LineFrame &f : frames)
            exchanges(pairer.frame(f));
    }
    void exchanges(const QList<ListenedExchange> &list)
    {
        for (const ListenedExchange &e : list)
            show(e);
    }
    void read(const QByteArray &bytes, qint64 ns) { frames(splitter.feed(bytes, ns)); }
    void idle(qint64 nowNs)
    {
        // The splitter goes first: the frame this silence ends may be the very reply the pairer
        // waits for, and the pairer has to see it before it judges the wait.
        frames(splitter.idle(nowNs));
        exchanges(pairer.idle(nowNs));
    }
    void finish()
    {
        frames(splitter.finish());
        exchanges(pairer.finish());
        if (capture != nullptr)
            record(true);
    }
    // How long to wait for bytes: until the silence would end what is held.
    int waitMs(qint64 nowNs) const
    {
        const qint64 at = splitter.silenceAtNs();
        if (at < 0)
            return kLookMs;
        // Rounded up, so that the wait does not end just before the silence does: 1.2 ms left
        // gives 2. A moment already past gives 1, never 0 or less.
        return static_cast<int>(qBound<qint64>(1, (at - nowNs + 999999) / 1000000, kLookMs));
    }
    const ListenCounts &counts() const { return seen; }

private:
    // Wall time is counted on from the start by the monotonic clock, so a clock set during the run
    // does not make the times shown jump.
    qint64 wallMs(qint64 ns) const { return wallMsAtStart + (ns - monotonicNsAtStart) / 1000000; }

    void show(const ListenedExchange &e)
    {
        seen.count(e);
        ListenedRecord r;
        r.exchange = e;
        r.values = exchangeValues(e, options.variables, defaultStation, options.zeroBased);
        r.requestMs = wallMs(e.requestNs);
        r.replyMs = wallMs(e.replyNs);
        QByteArray text;
        if (options.json)
            appendListenedJson(r, options.zeroBased, text);
        else
            appendListenedText(r, text);
        output::out(text);
        if (capture == nullptr)
            return;
        // The verdict on the reply, else on the request, as in the
        // poller's own captures.
        const QString note = exchangeText(e);
        // Either side can be empty, as with a request nobody answered; only frames that were on
        // the line are queued.
        if (!e.request.isEmpty())
            held.push_back({Direction::Sent, e.request, e.requestNs, e.reply.isEmpty() ? note : QString()});
        if (!e.reply.isEmpty())
            held.push_back({Direction::Received, e.reply, e.replyNs, note});
        record(false);
    }

    // The capture gets the frames in the order they were on the line:
    // those after a request that still waits for its reply (noise, a reply
    // of another station) wait for it.
    void record(bool all)
    {
        // An exchange can finish after a later frame was queued, hence the sort. It is stable so
        // that frames with equal times keep the order they were queued in, the request before its
        // reply.
        std::stable_sort(held.begin(), held.end(), [](const Held &a, const Held &b) { return a.ns < b.ns; });
        // Negative means that no request waits, and everything held may go. With a request waiting
        // since 500, frames at 300 and 480 are written and one at 520 stays.
        const qint64 waiting = all ? -1 : pairer.waitingSinceNs();
        auto end = held.begin();
        while (end != held.end() && (waiting < 0 || end->ns < waiting)) {
            capture->record(end->direction, end->bytes, end->ns, end->comment);
            ++end;
        }
        held.erase(held.begin(), end);
    }

    struct Held {
        Direction direction;
        QByteArray bytes;
        qint64 ns;
        QString comment;
    };
    std::vector<Held> held;

    // Held by reference: the options have to outlive the listener.
    const PollOptions &options;
    CaptureTap *capture;
    FrameSplitter splitter;
    ExchangePairer pairer;
    int defaultStation;
    qint64 wallMsAtStart;
    qint64 monotonicNsAtStart;
    ListenCounts seen;
};

// The baud rate and character format are added for a serial line only, for example "at 9600 baud,
// 8E1".
QString lineText(const Transport &line, const LineSettings &s)
{
    if (!s.tcpHost.isEmpty())
        return line.describe();
    return QStringLiteral("%1 at %2 baud, %3%4%5").arg(line.describe()).arg(s.baud).arg(s.dataBits).arg(QLatin1Char(s.parity)).arg(s.stopBits);
}

} // namespace

int listenToLine(const PollOptions &o, const std::atomic<bool> &stop)
{
    std::unique_ptr<CaptureTap> capture;
    QString error;
    // The capture is created before the line is opened, so a path that cannot be written ends the
    // run without touching the device.
    if (!o.capturePath.isEmpty()) {
        capture = std::make_unique<CaptureTap>();
        if (!capture->open(o.capturePath, o.captureMax, o.line, QStringLiteral("qx768-poll " QX768_VERSION),
                           ExitCaptureLost, error)) {
            output::errorf("qx768-poll: %s\n", qPrintable(error));
            return ExitBadOptions;
        }
    }
    const std::unique_ptr<Transport> line = makeTransport(o.line);
    Reads reads;
    line->setTap(&reads);
    QString note;
    if (!line->open(error, note)) {
        output::errorf("qx768-poll: %s\n", qPrintable(error));
        return ExitLine;
    }
    if (!o.quiet) {
        if (!note.isEmpty())
            output::errorf("qx768-poll: %s\n", qPrintable(note));
        output::errorf("qx768-poll: listening to %s; nothing is sent (Ctrl-C ends)\n", qPrintable(lineText(*line, o.line)));
    }
    Listener listener(o, capture.get());
    int status = ExitOk;
    // A standard output that takes no more ends it, as in any pipeline.
    while (!stop && !output::outFailed()) {
        // Only reads: the transport sends nothing unless asked to.
        line->discardFor(listener.waitMs(wire_clock::nowNs()));
        // The bytes arrive through the tap, not as a result of the wait, each read with its own
        // time.
        for (const Reads::Read &r : reads.reads)
            listener.read(r.bytes, r.ns);
        // Without this the next turn would feed the same bytes again.
        reads.reads.clear();
        listener.idle(wire_clock::nowNs());
        QString why;
        // Looked at after the reads were handled, so that what came in just before the loss is
        // still shown.
        if (line->lost(why)) {
            output::errorf("qx768-poll: %s: %s\n", qPrintable(line->describe()), qPrintable(why));
            status = ExitLine;
            break;
        }
    }
    listener.finish();
    line->close();
    if (capture)
        capture->close();
    if (!o.quiet)
        output::errorf("qx768-poll: listened to %s: %s\n", qPrintable(line->describe()),
                       qPrintable(listener.counts().summary()));
    // A run that saw no frame at all is told apart by its status, but a lost line keeps ExitLine.
    if (status == ExitOk && listener.counts().frames == 0)
        status = ExitNoAnswer;
    return status;
}

} // namespace host
