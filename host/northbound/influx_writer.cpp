/*
 * Turns snapshots into line protocol text and hands it on, either to an HTTP endpoint or to a
 * stdio stream. For HTTP, take() formats on the caller's thread and queues the result under a
 * mutex; a worker thread polls that queue on a timer, merges batches into one request and decides
 * from the reply whether the lines are done, dropped or tried again. stop() joins the worker and
 * does nothing when start() has not run. The stream variant has no worker and writes from within
 * take().
 */
#include "northbound/influx_writer.h"
#include "output/output_queue.h"

#include "northbound/line_protocol.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace host {

namespace northbound {

namespace {

// take() and stop() do not wake the worker: it finds new batches, the end of a back-off and the
// stop flag at its next tick, so about 20 ms late at most.
constexpr int kTickMs = 20;
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 30000;
constexpr int kMostLinesARequest = 5000;
constexpr int kRequestTimeoutMs = 10000;

struct Batch {
    QByteArray lines;
    int count = 0;
};

} // namespace

struct InfluxWriter::State {
    InfluxOptions options;
    // Called from either thread with the mutex held, so the callback must not call take(),
    // counters() or stop(), which lock it again.
    std::function<void(const QString &)> say;
    std::unique_ptr<QThread> thread;

    mutable std::mutex mutex;
    std::deque<Batch> waiting;
    qint64 waitingLines = 0;
    bool stopping = false;
    qint64 drainUntilMs = 0;
    InfluxCounters counters;
    bool droppedSaid = false;
    QString lastFailure;

    void run();
};

InfluxWriter::InfluxWriter(const InfluxOptions &o, std::function<void(const QString &)> say)
    : state(std::make_unique<State>())
{
    state->options = o;
    state->say = say ? std::move(say) : [](const QString &line) { output::errorf("qx768-poll: %s\n", qPrintable(line)); };
}

InfluxWriter::~InfluxWriter()
{
    stop(0);
}

void InfluxWriter::start()
{
    State *s = state.get();
    state->thread.reset(QThread::create([s] { s->run(); }));
    state->thread->start();
}

void InfluxWriter::take(const SnapshotPtr &snapshot)
{
    Batch b;
    b.count = appendLineProtocol(*snapshot, state->options.name, b.lines);
    if (b.count == 0)
        return;
    State &s = *state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.waiting.push_back(std::move(b));
    s.waitingLines += s.waiting.back().count;
    qint64 dropped = 0;
    // The newest batch stays even when it alone exceeds the limit. With bufferLines at 100 and
    // three batches of 40, the total of 120 drops the first and leaves 80.
    while (s.waitingLines > s.options.bufferLines && s.waiting.size() > 1) {
        dropped += s.waiting.front().count;
        s.waitingLines -= s.waiting.front().count;
        s.waiting.pop_front();
    }
    if (dropped > 0) {
        s.counters.dropped += dropped;
        if (!s.droppedSaid) {
            s.droppedSaid = true;
            s.say(QStringLiteral("influx: more than %1 lines wait for the database: the oldest are dropped (counted "
                                 "at the end)")
                      .arg(s.options.bufferLines));
        }
    }
}

InfluxCounters InfluxWriter::counters() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->counters;
}

void InfluxWriter::stop(int drainMs)
{
    State &s = *state;
    if (!s.thread)
        return;
    {
        // The lock ends with this block: the worker needs it to see `stopping`, so waiting for the
        // thread while holding it would never return.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.drainUntilMs = QDateTime::currentMSecsSinceEpoch() + drainMs;
    }
    s.thread->wait();
    s.thread.reset();
}

void InfluxWriter::State::run()
{
    QNetworkAccessManager network;
    QEventLoop loop;
    QTimer tick;
    // The tick and the reply's handler both run on this thread, so `reply`, `sending` and the
    // retry times need no lock.
    QNetworkReply *reply = nullptr;
    Batch sending;
    qint64 retryAtMs = 0;
    int backOffMs = kFirstRetryMs;
    const QUrl url(options.writeUrl);

    const auto next = [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping && (now >= drainUntilMs || (waiting.empty() && sending.count == 0 && reply == nullptr))) {
                if (reply != nullptr)
                    reply->abort();
                loop.quit();
                return;
            }
            if (reply != nullptr || now < retryAtMs)
                return;
            // A batch sent again keeps its lines; new ones join it up to a request's worth.
            while (!waiting.empty() && sending.count + waiting.front().count <= kMostLinesARequest) {
                // With 3000 lines kept from a failed request and batches of 1500 and 800 waiting,
                // the first joins (4500) and the second stays, as 5300 would pass 5000.
                sending.lines += waiting.front().lines;
                sending.count += waiting.front().count;
                waitingLines -= waiting.front().count;
                waiting.pop_front();
            }
            // A single batch above kMostLinesARequest never passes the loop's test; it goes out
            // whole and alone, or it would block the queue for good.
            if (sending.count == 0 && !waiting.empty()) {
                sending = std::move(waiting.front());
                waitingLines -= sending.count;
                waiting.pop_front();
            }
        }
        if (sending.count == 0)
            return;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
        if (!options.token.isEmpty())
            request.setRawHeader("Authorization", "Token " + options.token.toUtf8());
        // A stalled transfer ends as a failed reply; otherwise `reply` would stay set and no
        // further request would start.
        request.setTransferTimeout(kRequestTimeoutMs);
        reply = network.post(request, sending.lines);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll().left(300);
            const QString error = reply->errorString();
            reply->deleteLater();
            reply = nullptr;
            std::lock_guard<std::mutex> lock(mutex);
            if (status >= 200 && status < 300) {
                counters.written += sending.count;
                sending = Batch();
                backOffMs = kFirstRetryMs;
                if (!lastFailure.isEmpty()) {
                    say(QStringLiteral("influx: %1 takes the lines again").arg(url.host()));
                    lastFailure.clear();
                }
                return;
            }
            if (status >= 400 && status < 500 && status != 408 && status != 429) {
                // The database refuses these lines: sending them again changes nothing.
                counters.dropped += sending.count;
                say(QStringLiteral("influx: %1 refused %2 lines (HTTP %3): %4")
                        .arg(url.host())
                        .arg(sending.count)
                        .arg(status)
                        .arg(QString::fromUtf8(body).trimmed()));
                sending = Batch();
                return;
            }
            ++counters.failures;
            const QString why = status > 0 ? QStringLiteral("HTTP %1").arg(status) : error;
            if (why != lastFailure) {
                say(QStringLiteral("influx: writing to %1 failed (%2): trying again, lines are kept meanwhile").arg(url.host(), why));
                lastFailure = why;
            }
            // The waits run 500, 1000, 2000 and so on to 16000 ms, then 30000, as 32000 is capped;
            // a success starts them again at 500. `sending` stays filled for the next attempt.
            retryAtMs = QDateTime::currentMSecsSinceEpoch() + backOffMs;
            backOffMs = qMin(2 * backOffMs, kLongestRetryMs);
        });
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, next);
    tick.start(kTickMs);
    loop.exec();
    std::lock_guard<std::mutex> lock(mutex);
    // Whatever was not confirmed by now counts as dropped, including the lines in `sending`, which
    // waitingLines no longer holds.
    const qint64 left = waitingLines + sending.count;
    if (left > 0)
        counters.dropped += left;
}

void LineProtocolStream::take(const SnapshotPtr &snapshot)
{
    if (broken)
        return;
    lines.resize(0);
    if (appendLineProtocol(*snapshot, name, lines) == 0)
        return;
    // Standard output goes through its queue, so that a stalled reader
    // (Telegraf stopped) never holds the scan.
    if (out == stdout) {
        output::out(lines);
        broken = output::outFailed();
        return;
    }
    // Flushed for each snapshot so that the reader gets it at once; a failure at either step stops
    // all later writes.
    if (std::fwrite(lines.constData(), 1, static_cast<size_t>(lines.size()), out) != static_cast<size_t>(lines.size()) ||
        std::fflush(out) != 0)
        broken = true;
}

} // namespace northbound

} // namespace host
