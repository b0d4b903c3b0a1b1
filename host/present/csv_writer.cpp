#include "present/csv_writer.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace csv {

struct WriterState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    bool busy = false;     // a row is being written
    bool stopping = false; // finish was called: write what is queued, then end
    std::FILE *stream = nullptr;
    QString path;
    bool regularFile = false;
    WriterReport report;
    QString newError;
};

namespace {

// Writes one row whole, or not at all where the file can be cut back; the
// reason of a failure, named by the system, else empty.
QString writeRow(WriterState &s, const QByteArray &row)
{
    long before = -1;
    if (s.regularFile && std::fseek(s.stream, 0, SEEK_END) == 0)
        before = std::ftell(s.stream);
    errno = 0;
    const std::size_t n = std::fwrite(row.constData(), 1, static_cast<std::size_t>(row.size()), s.stream);
    if (n == static_cast<std::size_t>(row.size()) && std::fflush(s.stream) == 0)
        return QString();
    const int error = errno;
    std::clearerr(s.stream);
    if (before >= 0)
        QFile::resize(s.path, before);
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

void run(std::shared_ptr<WriterState> s)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->changed.wait(lock, [&] { return !s->queue.empty() || s->stopping; });
        if (s->queue.empty())
            break;
        const QByteArray row = s->queue.front();
        s->queue.pop_front();
        s->busy = true;
        lock.unlock();
        const QString error = writeRow(*s, row);
        lock.lock();
        s->busy = false;
        if (error.isEmpty()) {
            ++s->report.written;
        } else {
            ++s->report.lost;
            if (s->report.firstError.isEmpty())
                s->report.firstError = error;
            if (s->newError.isEmpty())
                s->newError = error;
        }
        s->changed.notify_all();
    }
    std::fclose(s->stream);
    s->stream = nullptr;
}

} // namespace

Writer::Writer() : state(std::make_shared<WriterState>()) {}

Writer::~Writer()
{
    finish(0);
}

void Writer::start(std::FILE *stream, const QString &path, bool regularFile)
{
    // Unbuffered: a row that fails leaves nothing behind to be written later.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    state->stream = stream;
    state->path = path;
    state->regularFile = regularFile;
    // Detached: a write blocked on a reader that stopped must not hold the
    // program's end; the state lives as long as either side holds it.
    std::thread(run, state).detach();
}

void Writer::append(const QByteArray &row)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->stream == nullptr || state->stopping)
        return;
    if (static_cast<int>(state->queue.size()) >= kQueueRows) {
        ++state->report.lost;
        if (state->newError.isEmpty() && state->report.firstError.isEmpty())
            state->newError = state->report.firstError = QStringLiteral("the file takes no more rows (its reader "
                                                                        "stopped, or it is slow): rows dropped");
        return;
    }
    state->queue.push_back(row);
    state->changed.notify_all();
}

WriterReport Writer::finish(int ms)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->stream == nullptr && !state->busy)
        return state->report;
    state->stopping = true;
    state->changed.notify_all();
    state->changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return state->queue.empty() && !state->busy; });
    state->report.lost += static_cast<qint64>(state->queue.size()) + (state->busy ? 1 : 0);
    state->queue.clear();
    return state->report;
}

QString Writer::takeNewError()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    QString e = state->newError;
    state->newError.clear();
    return e;
}

} // namespace csv
