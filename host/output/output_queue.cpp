#include "output/output_queue.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace host {

namespace output {

namespace {

// What an item costs besides its bytes (the job and its captures), so that
// many small items are bounded too.
constexpr std::size_t kItemOverhead = 64;

const char *const kTakesNoMore = "it takes no more, its reader stopped or slow";

} // namespace

struct QueueState {
    QString name, unit, failNote;
    int lossStatus = 0;
    bool sayFailures = true;

    std::mutex mutex;
    std::condition_variable changed;
    struct Entry {
        Queue::Job job;
        std::size_t weight;
        int items;
    };
    std::deque<Entry> entries;
    std::size_t queuedWeight = 0; // of the entries and the one being written
    bool running = false;         // the thread was started
    bool busy = false;            // a job is being run
    int busyItems = 0;
    bool stopping = false; // finish was called: run what is queued, then end
    bool ended = false;    // the thread has left its loop
    bool closed = false;   // finish has returned its report: nothing more counts
    bool inUnit = false, droppingUnit = false;
    bool failedJob = false;
    bool said = false;
    qint64 progress = 0; // jobs run
    Report report;
    std::thread thread;

    qint64 pendingItems() const
    {
        qint64 n = busy ? busyItems : 0;
        for (const Entry &e : entries)
            n += e.items;
        return n;
    }
};

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<QueueState>> queues;
};

Registry &registry()
{
    static Registry *r = new Registry; // outlives every queue, even at exit
    return *r;
}

// Says a queue's first failure on standard error (never standard error's own).
void sayFailure(const QueueState &s, const QString &error, bool forWantOfRoom)
{
    if (!s.sayFailures)
        return;
    const QString follows = forWantOfRoom ? s.unit + QStringLiteral(" are dropped and counted") : s.failNote;
    err(QStringLiteral("qx768-poll: %1: %2%3\n")
            .arg(s.name, error, follows.isEmpty() ? QString() : QStringLiteral("; ") + follows)
            .toLocal8Bit());
}

void run(std::shared_ptr<QueueState> s)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->changed.wait(lock, [&] { return !s->entries.empty() || s->stopping; });
        if (s->entries.empty())
            break;
        QueueState::Entry e = std::move(s->entries.front());
        s->entries.pop_front();
        s->busy = true;
        s->busyItems = e.items;
        lock.unlock();
        const QString error = e.job();
        e.job = nullptr; // what it holds is let go outside the lock
        lock.lock();
        s->busy = false;
        s->queuedWeight -= e.weight;
        ++s->progress;
        bool sayNow = false;
        if (!s->closed) {
            if (error.isEmpty()) {
                s->report.written += e.items;
            } else {
                s->report.lost += e.items;
                s->failedJob = true;
                if (s->report.firstError.isEmpty())
                    s->report.firstError = error;
                sayNow = !s->said;
                s->said = true;
            }
        }
        s->changed.notify_all();
        if (sayNow) {
            lock.unlock();
            sayFailure(*s, error, false);
            lock.lock();
        }
    }
    s->ended = true;
    s->changed.notify_all();
}

// Stops the thread once what is queued is written, waiting at most `ms`;
// what is left counts as lost. A thread still blocked in a write is left
// behind (`leftBehind`): the program ends without it.
Report finishState(QueueState &s, int ms, bool &leftBehind)
{
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.running || s.closed)
        return s.report;
    s.stopping = true;
    s.changed.notify_all();
    s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.ended; });
    s.report.lost += s.pendingItems();
    std::deque<QueueState::Entry> left;
    left.swap(s.entries);
    s.closed = true;
    const bool ended = s.ended;
    const Report report = s.report;
    lock.unlock();
    left.clear();
    if (ended) {
        s.thread.join();
    } else {
        s.thread.detach();
        leftBehind = true;
    }
    return report;
}

} // namespace

Queue::Queue(const QString &name, const QString &unit, const QString &failNote, int lossStatus)
    : state(std::make_shared<QueueState>())
{
    state->name = name;
    state->unit = unit;
    state->failNote = failNote;
    state->lossStatus = lossStatus;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queues.push_back(state);
}

Queue::~Queue()
{
    finish(0);
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queues.erase(std::remove(r.queues.begin(), r.queues.end(), state), r.queues.end());
}

void Queue::start()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->running)
        return;
    state->running = true;
    state->thread = std::thread(run, state);
}

bool Queue::started() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->running;
}

void Queue::setLossStatus(int status)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lossStatus = status;
}

void Queue::keepFailuresQuiet()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->sayFailures = false;
}

void Queue::post(std::size_t bytes, int items, Job job, bool continues)
{
    QueueState &s = *state;
    const std::size_t weight = bytes + kItemOverhead;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.running) {
        // Not started: written at once.
        lock.unlock();
        const QString error = job();
        lock.lock();
        (error.isEmpty() ? s.report.written : s.report.lost) += items;
        if (!error.isEmpty() && s.report.firstError.isEmpty())
            s.report.firstError = error;
        return;
    }
    bool take;
    if (s.closed)
        take = false;
    else if (s.inUnit)
        take = true;
    else if (s.droppingUnit)
        take = false;
    else
        take = s.entries.empty() || s.queuedWeight + weight <= kQueueBytes;
    s.inUnit = take && continues;
    s.droppingUnit = !take && continues;
    if (take) {
        s.entries.push_back({std::move(job), weight, items});
        s.queuedWeight += weight;
        s.changed.notify_all();
        return;
    }
    s.report.lost += items;
    if (s.report.firstError.isEmpty())
        s.report.firstError = QString::fromLatin1(kTakesNoMore);
    const bool sayNow = !s.said && !s.closed;
    s.said = true;
    lock.unlock();
    if (sayNow)
        sayFailure(s, QString::fromLatin1(kTakesNoMore), true);
}

bool Queue::failed() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->failedJob;
}

Report Queue::finish(int ms)
{
    bool leftBehind = false;
    return finishState(*state, ms, leftBehind);
}

QString writeWhole(int fd, const QByteArray &bytes, const QString &cutBackPath)
{
    const char *at = bytes.constData();
    qint64 left = bytes.size();
#ifdef _WIN32
    const qint64 before = cutBackPath.isEmpty() ? -1 : _lseeki64(fd, 0, SEEK_END);
#else
    const qint64 before = cutBackPath.isEmpty() ? -1 : static_cast<qint64>(lseek(fd, 0, SEEK_END));
#endif
    int error = 0;
    while (left > 0) {
#ifdef _WIN32
        const int n = _write(fd, at, static_cast<unsigned>(std::min<qint64>(left, 1 << 30)));
#else
        const ssize_t n = ::write(fd, at, static_cast<std::size_t>(left));
#endif
        if (n > 0) {
            at += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
#ifndef _WIN32
        // A descriptor that another program made non-blocking: wait here,
        // on this thread, until it takes more.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
#endif
        error = n < 0 ? errno : EIO;
        break;
    }
    if (left == 0)
        return QString();
    if (before >= 0)
        QFile::resize(cutBackPath, before);
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

namespace {

struct Standard {
    Queue out{QStringLiteral("standard output"), QStringLiteral("lines and tables"), QStringLiteral("stopping"), 0};
    Queue err{QStringLiteral("standard error"), QStringLiteral("lines"), QString(), 0};
    Standard() { err.keepFailuresQuiet(); }
};

} // namespace

// Made at first use and never destroyed: a message from a destructor at the
// program's end still finds it.
static Standard &standard()
{
    static Standard *s = new Standard;
    return *s;
}

void startStandardStreams(int lossStatus)
{
    standard().out.setLossStatus(lossStatus);
    standard().err.setLossStatus(lossStatus);
    standard().out.start();
    standard().err.start();
}

void out(const QByteArray &bytes, int items, bool continues)
{
    Queue &q = standard().out;
    if (!q.started()) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        if (!continues)
            std::fflush(stdout);
        return;
    }
    // A copy of its own: the caller's buffer is kept and written again
    // (the table's, from render to render) while the writer reads this.
    const QByteArray own(bytes.constData(), bytes.size());
    q.post(static_cast<std::size_t>(own.size()), items, [own] { return writeWhole(1, own); }, continues);
}

bool outFailed()
{
    return standard().out.failed();
}

void err(const QByteArray &text)
{
    Queue &q = standard().err;
    if (!q.started()) {
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        return;
    }
    const QByteArray own(text.constData(), text.size());
    q.post(static_cast<std::size_t>(own.size()), std::max(1, static_cast<int>(own.count('\n'))),
           [own] { return writeWhole(2, own); });
}

QByteArray vformat(const char *format, va_list list)
{
    char small[512];
    va_list again;
    va_copy(again, list);
    const int n = std::vsnprintf(small, sizeof small, format, list);
    QByteArray text;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        text = QByteArray(small, n);
    } else if (n > 0) {
        text.resize(n + 1);
        std::vsnprintf(text.data(), static_cast<std::size_t>(n) + 1, format, again);
        text.resize(n);
    }
    va_end(again);
    return text;
}

void errorf(const char *format, ...)
{
    va_list list;
    va_start(list, format);
    const QByteArray text = vformat(format, list);
    va_end(list);
    if (!text.isEmpty())
        err(text);
}

Ending finishAll(int status, const std::atomic<int> &signalCount, int signalledMs)
{
    using Clock = std::chrono::steady_clock;
    // A queue that made no progress this long has a reader that stopped.
    constexpr auto kStalled = std::chrono::milliseconds(500);
    std::vector<std::shared_ptr<QueueState>> queues;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        queues = r.queues;
    }
    const auto start = Clock::now();
    // Until every queue is empty, none moves, or a signal's time is up.
    const auto drain = [&](const std::vector<std::shared_ptr<QueueState>> &which) {
        qint64 lastProgress = -1;
        auto moved = Clock::now();
        for (;;) {
            std::shared_ptr<QueueState> waitOn; // the first queue still writing
            qint64 itsProgress = 0;
            qint64 progress = 0;
            for (const auto &q : which) {
                std::lock_guard<std::mutex> lock(q->mutex);
                if (!waitOn && q->running && !q->closed && (q->busy || !q->entries.empty())) {
                    waitOn = q;
                    itsProgress = q->progress;
                }
                progress += q->progress;
            }
            const auto now = Clock::now();
            if (!waitOn)
                return;
            if (progress != lastProgress) {
                lastProgress = progress;
                moved = now;
            }
            if (now - moved > kStalled)
                return;
            if (signalCount.load() > 0 && now - start > std::chrono::milliseconds(signalledMs))
                return;
            // Woken as that queue's thread finishes a job.
            std::unique_lock<std::mutex> lock(waitOn->mutex);
            waitOn->changed.wait_for(lock, std::chrono::milliseconds(5), [&] {
                return waitOn->progress != itsProgress || (!waitOn->busy && waitOn->entries.empty());
            });
        }
    };
    drain(queues);

    // Each loss in one line, standard error's own last.
    const std::shared_ptr<QueueState> errors = standard().err.shared();
    for (const auto &q : queues) {
        if (q == errors)
            continue;
        std::unique_lock<std::mutex> lock(q->mutex);
        const qint64 lost = q->report.lost + (q->closed ? 0 : q->pendingItems());
        if (lost == 0)
            continue;
        const QString line = QStringLiteral("qx768-poll: %1: %2 of %3 %4 were not written (first: %5)\n")
                                 .arg(q->name)
                                 .arg(lost)
                                 .arg(lost + q->report.written)
                                 .arg(q->unit, q->report.firstError.isEmpty() ? QString::fromLatin1(kTakesNoMore)
                                                                              : q->report.firstError);
        lock.unlock();
        err(line.toLocal8Bit());
    }
    drain({errors});

    Ending ending;
    ending.status = status;
    for (const auto &q : queues) {
        const Report report = finishState(*q, 20, ending.leftBehind);
        // A loss is the status when all else went well; the lowest of them.
        if (report.lost > 0 && status == 0 && (ending.status == 0 || q->lossStatus < ending.status))
            ending.status = q->lossStatus;
    }
    return ending;
}

} // namespace output

} // namespace host
