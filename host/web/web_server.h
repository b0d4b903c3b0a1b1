// qx768-poll's HTTP face (--http): the dashboard at /, the JSON endpoints
// behind it, and /metrics for Prometheus. It runs on the HTTP library's own
// threads and sees only the value records the main thread hands it
// (northbound/value_record.h) and the trend store, each behind its own lock: a slow or hostile client
// holds one of its threads, never the communication thread or the display.
#ifndef QX768_HOST_WEB_SERVER_H
#define QX768_HOST_WEB_SERVER_H

#include "cli/options.h"
#include "northbound/value_record.h"
#include "session/write_feeder.h"
#include "present/display.h"
#include "web/trend_store.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace host {

// A write asked for through the API, handed to the main thread.
struct WebWrite {
    WriteOption option;
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    QString error; // empty: queued
    int id = 0;    // the write's, once queued
};

class WebServer : public northbound::SnapshotSink, public WriteSource {
public:
    // `wake` is called on a server thread when a write waits (to wake the
    // display's loop).
    WebServer(const PollOptions &options, std::function<void()> wake);
    ~WebServer() override;
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Reads or makes the write token, binds the address and starts serving;
    // false with a message.
    bool start(QString &error);
    // What the user is told at start: where to look, and the token.
    QString banner() const;

    // Main thread, once a full scan: the records served, and their points
    // for the trends.
    void take(const northbound::SnapshotPtr &snapshot) override;
    // The page asks at most every 250 ms, Prometheus and the trend at most
    // once a second: more snapshots than that would go unseen.
    int minIntervalMs() const override { return kSnapshotIntervalMs; }
    static constexpr int kSnapshotIntervalMs = 250;
    // Main thread: the writes that wait, each answered with what `queue` says.
    void serveWrites(const std::function<QString(const WriteOption &, int &id)> &queue) override;
    // Before polling: the outcome of each write from the write feeder, passed
    // on to the listener it had; null (writes into the image only): a write
    // is done when it is queued.
    void followWrites(WriteFeeder *feeder);

    const TrendStore &trendStore() const { return trends; }

private:
    void routes();
    static void answer(WebWrite &write, const QString &error);
    northbound::SnapshotPtr current() const;

    const PollOptions &options;
    std::function<void()> wake;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    QByteArray token;
    QByteArray infoJson;
    TrendStore trends;
    bool trendsSized = false;
    std::vector<QByteArray> metricLabels; // of each value, made with the first snapshot
    // What a write may name: a writable variable (all its values), or one
    // value of it by its record's name.
    std::map<QString, Variable> writable;

    mutable std::mutex mutex; // guards the snapshot, its cached JSON, the writes
    northbound::SnapshotPtr snapshot;
    mutable std::shared_ptr<const QByteArray> valuesCache;
    mutable northbound::SnapshotPtr valuesCacheOf; // the snapshot valuesCache was made of
    // A value's trend answer, with the snapshot it was made at (by the value's place).
    std::map<int, std::pair<northbound::SnapshotPtr, std::shared_ptr<const QByteArray>>> trendCache;
    std::deque<std::shared_ptr<WebWrite>> writes;
    // The last writes asked for here and what became of them (/api/writes).
    struct WriteLog {
        int id = 0;
        QString name, value;
        QString state; // queued, written, not_written
        QString why;
        qint64 timeMs = 0;
    };
    void writeOutcome(int id, bool written, const QString &why);
    std::deque<WriteLog> writeLog;
    bool writesToImage = false;
};

} // namespace host

#endif
