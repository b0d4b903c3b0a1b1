// The writing of the CSV log's rows, off the main thread: a file whose
// reader has stopped (a FIFO, a pipe) or a slow disk blocks its writer, and
// the display and Ctrl-C must go on. Rows wait in a bounded queue for a
// writer thread; a row that finds the queue full is dropped and counted, and
// so is one whose write fails (a full disk), which is then cut off again, so
// that the file holds whole rows only. The first failure is named.
#ifndef QX768_HOST_CSV_WRITER_H
#define QX768_HOST_CSV_WRITER_H

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <memory>

namespace csv {

struct WriterState;

struct WriterReport {
    qint64 written = 0; // rows
    qint64 lost = 0;    // rows dropped: queue full, a failed write, or not written by the end
    QString firstError; // the first failure, named ("No space left on device")
};

class Writer {
public:
    static constexpr int kQueueRows = 256;

    Writer();
    ~Writer(); // waits for no blocked write: a writer still blocked is left behind
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Starts the writer thread on an open stream (taken over) of `path`;
    // `regularFile` says whether a failed row can be cut off again.
    void start(std::FILE *stream, const QString &path, bool regularFile);
    // Never blocks: queues the row, or counts it lost when the queue is full.
    void append(const QByteArray &row);
    // Waits at most `ms` for the queue to be written; what is still queued
    // then counts as lost.
    WriterReport finish(int ms);
    // The failure of a write since the last call, for saying it at once;
    // empty when none.
    QString takeNewError();

private:
    std::shared_ptr<WriterState> state;
};

} // namespace csv

#endif
