// Every output of qx768-poll (standard output, standard error, the CSV log,
// the capture) is written by a thread of its own from a queue of its own:
// a reader that stopped (a full pipe, a FIFO) or a slow or full disk holds
// that thread only, never the display, the communication thread or Ctrl-C.
// A queue is bounded in bytes; what finds it full is dropped and counted,
// and so is what cannot be written. The first failure is said once, as it
// happens, on standard error; the end counts every loss in one line and the
// exit status names the output that lost (see finishAll).
#ifndef QX768_HOST_OUTPUT_OUTPUT_QUEUE_H
#define QX768_HOST_OUTPUT_OUTPUT_QUEUE_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <memory>

namespace host {

namespace output {

// What a queue holds at most: a few seconds of the fastest output, far
// from a memory that grows.
constexpr std::size_t kQueueBytes = 1 << 20;

struct Report {
    qint64 written = 0; // items: rows, records, lines
    qint64 lost = 0;    // dropped for want of room, failed, or still queued at the end
    QString firstError; // the first failure, named ("No space left on device")
};

struct QueueState;

class Queue {
public:
    // Writes its items; empty when they went, else why none did (named
    // by the system).
    using Job = std::function<QString()>;

    // `name` begins the messages (a file's path, "standard output"); `unit`
    // names the items lost ("rows of the CSV log"); `failNote` says what
    // follows a failed write. A loss ends the program with `lossStatus`.
    Queue(const QString &name, const QString &unit, const QString &failNote, int lossStatus);
    ~Queue(); // finishes at once: a job still blocked is left behind
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    void start();
    // Started (and maybe finished since: what comes then is dropped).
    bool started() const;
    // Failures go unsaid (standard error's own: there is nowhere to say them).
    void keepFailuresQuiet();
    void setLossStatus(int status);
    // Never blocks: queues the job, whose `bytes` count against the bound,
    // or counts its `items` lost. A job that `continues` is followed by
    // more parts of one whole (a long table): once its first part is
    // queued the others are too, once dropped they are dropped as well.
    void post(std::size_t bytes, int items, Job job, bool continues = false);
    // A job failed (not one for want of room).
    bool failed() const;
    // Waits at most `ms` for what is queued; what is left counts as lost.
    Report finish(int ms);

    const std::shared_ptr<QueueState> &shared() const { return state; }

private:
    std::shared_ptr<QueueState> state;
};

// A job writing `bytes` whole to `fd`; where `cutBackPath` names the regular
// file behind it, a write that fails halfway is cut off again.
QString writeWhole(int fd, const QByteArray &bytes, const QString &cutBackPath = QString());

// Standard output and error through their queues once started, a loss of
// either ending the program with `lossStatus`; before, and in programs that
// never start them, written at once.
void startStandardStreams(int lossStatus);
void out(const QByteArray &bytes, int items = 1, bool continues = false);
// Standard output could not be written (closed, a full disk).
bool outFailed();
void err(const QByteArray &text);
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void errorf(const char *format, ...);
// printf's text of the arguments, for the messages made elsewhere.
QByteArray vformat(const char *format, va_list list);

struct Ending {
    int status = 0;
    bool leftBehind = false; // a writer is still blocked: end without waiting for it
};
// The end: waits for every queue while one of them makes progress (a reader
// that stopped gets half a second), at most `signalledMs` once `signalCount`
// is above zero; says each output's loss in one line; and gives `status`,
// or when it is 0 the lowest status of the outputs that lost anything.
Ending finishAll(int status, const std::atomic<int> &signalCount, int signalledMs);

} // namespace output

} // namespace host

#endif
