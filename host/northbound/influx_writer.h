// Line protocol (line_protocol.h) to InfluxDB over HTTP, on a thread of its
// own: one batch a scan, sent one request at a time; a failed request is
// sent again after a back-off, a refused one (4xx: the database said the
// lines are wrong) is dropped and said. At most `bufferLines` lines wait:
// beyond that the oldest are dropped, counted and said.
#ifndef QX768_HOST_INFLUX_WRITER_H
#define QX768_HOST_INFLUX_WRITER_H

#include "cli/northbound_options.h"
#include "northbound/value_record.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace host {

namespace northbound {

struct InfluxCounters {
    qint64 written = 0;  // lines the database took
    qint64 dropped = 0;  // lines dropped: the buffer was full, or the database refused them
    qint64 failures = 0; // requests that failed and were sent again
};

class InfluxWriter : public SnapshotSink {
public:
    explicit InfluxWriter(const InfluxOptions &options, std::function<void(const QString &)> say = {});
    ~InfluxWriter() override;
    InfluxWriter(const InfluxWriter &) = delete;
    InfluxWriter &operator=(const InfluxWriter &) = delete;
    void start();
    void take(const SnapshotPtr &snapshot) override;
    // Lets what waits go out for at most `drainMs`, then ends the thread.
    void stop(int drainMs = 2000);
    InfluxCounters counters() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

// --influx-stdout: the same lines on a stream, for Telegraf's inputs.execd.
class LineProtocolStream : public SnapshotSink {
public:
    LineProtocolStream(FILE *to, const QString &nameTag) : out(to), name(nameTag) {}
    void take(const SnapshotPtr &snapshot) override;
    bool failed() const { return broken; }

private:
    FILE *out;
    QString name;
    QByteArray lines;
    bool broken = false;
};

} // namespace northbound

} // namespace host

#endif
