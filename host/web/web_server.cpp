/*
 * Serves the dashboard page, metrics and a small JSON interface over HTTP from a pool of library
 * threads, while the poller goes on scanning. start() prepares what stays the same, registers the
 * handlers and opens the port; take() then hands over each scan, which the GET handlers read as a
 * shared snapshot. Writes go the other way: the POST handler puts a request in `writes`, calls
 * wake() and waits until serveWrites() has passed it on. The final result arrives through
 * writeOutcome() and is seen at /api/writes.
 */
#include "web/web_server.h"

#include "web/metrics.h"
#include "web/web_assets.h"

#include "address/value_format.h"
#include "line/unit_zero.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>

#include <httplib.h>

#include <chrono>
#include <cmath>

namespace host {

namespace {

// Enough threads that many idle or slow connections (each holds one until
// its read times out) leave room for the others.
constexpr size_t kServerThreads = 48;
constexpr int kReadTimeoutS = 3;
constexpr int kWriteTimeoutS = 3;
constexpr size_t kMaxBody = 4096;
// How long the POST handler waits for serveWrites() to answer; past it the client gets 503.
constexpr int kWriteAnswerMs = 3000;
// The library bounds each header line, not their number.
constexpr size_t kMaxHeaders = 100;

void json(httplib::Response &res, const QByteArray &body, int status = 200)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/json");
}

void error(httplib::Response &res, int status, const QString &message)
{
    json(res, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact), status);
}

// The first kind that applies wins: the simulator hides whatever line is set, and a TCP host hides
// the serial device. A serial line's text ends like "9600 8E1".
QString lineText(const PollOptions &o)
{
    const LineSettings &l = o.line;
    if (o.simulate)
        return QStringLiteral("the built-in simulator");
    if (!l.tcpHost.isEmpty())
        return QStringLiteral("%1 %2:%3").arg(l.modbusTcp ? QStringLiteral("Modbus TCP") : QStringLiteral("RTU over TCP"),
                                             l.tcpHost)
            .arg(l.tcpPort);
    return QStringLiteral("%1 %2 %3%4%5").arg(l.device).arg(l.baud).arg(l.dataBits).arg(QLatin1Char(l.parity)).arg(
        l.stopBits);
}

// Called once, from start(), so the text is fixed while the server runs. The page's refresh time
// is the scan interval held between 250 and 1000 ms: 100 gives 250, 500 stays 500 and 5000 gives
// 1000.
QByteArray makeInfo(const PollOptions &o, const TrendStore &trends, const QStringList &arguments,
                    const QStringList &writable)
{
    QStringList stations;
    for (const int s : o.stations.isEmpty() ? QList<int>{o.station} : o.stations)
        stations << QString::number(unit_zero::shown(s));
    const QList<QPair<QString, QString>> shown = {
        {QStringLiteral("command line"), arguments.join(QLatin1Char(' '))},
        {QStringLiteral("line"), lineText(o)},
        {QStringLiteral("stations"), stations.join(QStringLiteral(", "))},
        {QStringLiteral("interval"), QStringLiteral("%1 ms").arg(o.intervalMs)},
        {QStringLiteral("response timeout"), QStringLiteral("%1 ms").arg(o.line.responseTimeoutMs)},
        {QStringLiteral("retries"), QString::number(o.retries)},
        {QStringLiteral("block"), QString::number(o.block)},
        {QStringLiteral("variables"), QString::number(o.variables.size())},
        {QStringLiteral("writes"), o.http.writes ? QStringLiteral("on, the variables marked writable") : QStringLiteral("off")},
        {QStringLiteral("version"), QStringLiteral(QX768_VERSION)},
    };
    QJsonArray options;
    for (const auto &p : shown)
        options.append(QJsonArray{p.first, p.second});
    // The page asks at most at the display's rate, and at most once a scan.
    const int refreshMs = qBound(250, o.intervalMs, 1000);
    return QJsonDocument(QJsonObject{{QStringLiteral("line"), lineText(o)},
                                     {QStringLiteral("options"), options},
                                     {QStringLiteral("refresh_ms"), refreshMs},
                                     {QStringLiteral("trend_minutes"), o.http.trendMinutes},
                                     {QStringLiteral("trend_step_ms"), trends.stepMs()},
                                     {QStringLiteral("writes"), o.http.writes},
                                     {QStringLiteral("writable"), QJsonArray::fromStringList(writable)},
                                     {QStringLiteral("version"), QStringLiteral(QX768_VERSION)}})
        .toJson(QJsonDocument::Compact);
}

// Zero or less stands for "no such time" and becomes null, so that it is not taken for a date in
// 1970.
QJsonValue nullable(qint64 ms)
{
    return ms > 0 ? QJsonValue(double(ms)) : QJsonValue(QJsonValue::Null);
}

// Before the first scan `s` is null and the answer is an empty list without scan, scan_ms and
// line_up, so a reader must allow for their absence.
QByteArray stationsJson(const northbound::ValueSnapshot *s)
{
    QJsonArray list;
    if (s != nullptr)
        for (const northbound::StationHealth &h : s->stations) {
            const StationStats &t = h.stats;
            QJsonObject codes;
            // The index is the exception code itself, except that index 0 goes out as "other".
            // Codes never counted are left out: 3 at index 2 and 1 at index 0 give
            // {"2":3,"other":1}.
            for (size_t c = 0; c < t.exceptionCodes.size(); ++c)
                if (t.exceptionCodes[c] > 0)
                    codes.insert(c == 0 ? QStringLiteral("other") : QString::number(c), double(t.exceptionCodes[c]));
            qint64 replies = 0;
            for (const qint64 b : t.replyBuckets)
                replies += b;
            list.append(QJsonObject{{QStringLiteral("station"), h.station},
                                    {QStringLiteral("good_now"), h.good},
                                    {QStringLiteral("last_error"), h.lastError},
                                    {QStringLiteral("last_error_ms"), nullable(h.lastErrorMs)},
                                    {QStringLiteral("demoted_until_ms"), nullable(h.demotedUntilMs)},
                                    {QStringLiteral("requests"), double(t.sent)},
                                    {QStringLiteral("good"), double(t.good)},
                                    {QStringLiteral("timeouts"), double(t.timeouts)},
                                    {QStringLiteral("crc_errors"), double(t.crcErrors)},
                                    {QStringLiteral("wrong_length"), double(t.lengthErrors)},
                                    {QStringLiteral("bad_replies"), double(t.badReplies)},
                                    {QStringLiteral("exceptions"), double(t.exceptions)},
                                    {QStringLiteral("exception_codes"), codes},
                                    {QStringLiteral("retries"), double(t.retries)},
                                    {QStringLiteral("given_up"), double(t.giveUps)},
                                    {QStringLiteral("late_replies"), double(t.lateReplies)},
                                    {QStringLiteral("replies"), double(replies)},
                                    {QStringLiteral("reply_seconds_sum"), double(t.replyUsSum) / 1e6},
                                    {QStringLiteral("demoted"), h.demotedUntilMs > 0}});
        }
    QJsonObject o{{QStringLiteral("stations"), list}};
    if (s != nullptr) {
        o.insert(QStringLiteral("scan"), double(s->scan));
        o.insert(QStringLiteral("scan_ms"), double(s->scanMs));
        o.insert(QStringLiteral("line_up"), !s->lineDown);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Written straight into one buffer (no document is built): made once a
// snapshot, for every client that asks.
QByteArray valuesJson(const northbound::ValueSnapshot &s)
{
    QByteArray out;
    out.reserve(static_cast<int>(s.values.size()) * 220 + 128);
    // Starts with a comma, so it cannot write an object's first member: "scan" and "name" are
    // written by hand, and a key() call put before them would break the JSON.
    const auto key = [&out](const char *k) {
        out += ",\"";
        out += k;
        out += "\":";
    };
    const auto integer = [&out](qint64 v) { appendJsonInteger(v, out); };
    out += "{\"scan\":";
    integer(s.scan);
    key("scan_ms");
    integer(s.scanMs);
    key("time_ms");
    integer(s.timeMs);
    key("line_up");
    out += s.lineDown ? "false" : "true";
    key("values");
    out += '[';
    for (size_t k = 0; k < s.values.size(); ++k) {
        const northbound::ValueRecord &v = s.values[k];
        out += k == 0 ? "{\"name\":" : ",{\"name\":";
        appendJsonString(v.name, out);
        key("station");
        integer(v.station);
        key("table");
        appendJsonString(v.table, out);
        key("address");
        // section() from field 1 gives everything after the first colon, so "x:400" goes out as
        // 400. Where that is not a number, toLongLong() gives 0.
        integer(v.modbus.section(QLatin1Char(':'), 1).toLongLong());
        key("format");
        appendJsonString(v.format, out);
        key("value");
        if (v.text.isEmpty())
            out += "null";
        else
            appendJsonString(v.text, out);
        key("number");
        // JSON has no NaN or infinity, so these become null, as does a value without text. Other
        // numbers take the shortest form that reads back as the same double.
        if (v.text.isEmpty() || !std::isfinite(v.number))
            out += "null";
        else
            out += QByteArray::number(v.number, 'g', QLocale::FloatingPointShortest);
        key("quality");
        out += '"';
        out += northbound::qualityKey(v.quality);
        out += '"';
        key("status");
        appendJsonString(v.status, out);
        key("status_text");
        appendJsonString(v.statusText, out);
        key("exception_code");
        integer(v.exceptionCode);
        key("read_ms");
        if (v.sourceMs > 0)
            integer(v.sourceMs);
        else
            out += "null";
        key("writable");
        out += v.writable ? "true}" : "false}";
    }
    out += "]}";
    return out;
}

} // namespace

WebServer::WebServer(const PollOptions &o, std::function<void()> w)
    : options(o), wake(std::move(w)), trends(o.http.trendMinutes, o.intervalMs)
{
}

WebServer::~WebServer()
{
    // `server` is null if start() was not called or failed early, and the thread exists only after
    // a successful bind. It must be joined before the members go, because the handlers use them
    // and destroying a joinable std::thread ends the program.
    if (server)
        server->stop();
    if (thread.joinable())
        thread.join();
    // A write still waiting is answered, so that its request ends.
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::shared_ptr<WebWrite> &w : writes)
        answer(*w, QStringLiteral("qx768-poll is stopping"));
}

// Fills `writable`, `token` and `infoJson` before the server thread exists; they do not change
// afterwards, which lets the handlers read them without a lock. On failure `message` names the
// option concerned.
bool WebServer::start(QString &message)
{
    const HttpOptions &h = options.http;
    QStringList names;
    for (const Variable &v : options.variables) {
        if (!v.writable)
            continue;
        names << v.name;
        writable[v.name] = v;
        // A variable of several values can be written whole or one value at a time. A count of 4
        // adds four entries to the one for the whole, while `names`, which goes to the page, gets
        // the whole name alone.
        for (int k = 0; v.count > 1 && k < v.count; ++k) {
            const Variable one = v.value(k, options.zeroBased);
            writable[one.name] = one;
        }
    }
    if (h.writes && names.isEmpty()) {
        message = QStringLiteral("--http-writes: no variable is marked writable (the tag file's writable column)");
        return false;
    }
    if (h.writes) {
        if (!h.tokenFile.isEmpty()) {
            QFile f(h.tokenFile);
            if (!f.open(QIODevice::ReadOnly)) {
                message = QStringLiteral("--http-token-file: %1: %2").arg(h.tokenFile, f.errorString());
                return false;
            }
            // Trimming drops a newline at the end of the file, so it is not part of the token; the
            // length is checked after it.
            token = f.read(4096).trimmed();
            if (token.size() < 16) {
                message = QStringLiteral("--http-token-file: %1: the token must have at least 16 characters")
                              .arg(h.tokenFile);
                return false;
            }
        } else {
            // Four words of 32 bits give 128 random bits, written as 32 hex digits. Each start
            // makes a new token.
            quint32 words[4];
            QRandomGenerator::system()->fillRange(words);
            token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
        }
    }
    infoJson = makeInfo(options, trends, QCoreApplication::arguments(), names);
    server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server->set_read_timeout(kReadTimeoutS, 0);
    server->set_write_timeout(kWriteTimeoutS, 0);
    // One request a connection: the library waits for a kept-alive
    // connection's next request by waking every 10 ms, which costs more with
    // a few browsers open than a new connection a request does.
    server->set_keep_alive_max_count(1);
    server->set_payload_max_length(kMaxBody);
    // The library's default lets a second server bind the same port (Linux's
    // SO_REUSEPORT): the address is this one's alone, reusable only after
    // it closed.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        // On Windows SO_REUSEADDR would let another socket take a port in use, so the exclusive
        // option is set there.
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
#else
        // Lets a restarted poller bind at once while old connections are still in TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    // The handlers are in place before the port opens. Binding is done here and not in the thread,
    // so that a port in use is reported to the caller.
    routes();
    if (!server->bind_to_port(h.address.toStdString(), h.port)) {
        message = QStringLiteral("--http %1:%2: cannot listen there (in use, or not an address of this machine)")
                      .arg(h.address)
                      .arg(h.port);
        return false;
    }
    thread = std::thread([this] { server->listen_after_bind(); });
    return true;
}

// To be called after start(), which sets the token. An IPv6 address contains colons and needs
// brackets in a URL, or its last group would be taken for the port. A token made by start() is
// spelled out so that the user learns it; for one from a file, the file's name is enough.
QString WebServer::banner() const
{
    const HttpOptions &h = options.http;
    const QString host = h.address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(h.address) : h.address;
    QString text = QStringLiteral("dashboard at http://%1:%2/, metrics at /metrics").arg(host).arg(h.port);
    if (h.writes && h.tokenFile.isEmpty())
        text += QStringLiteral("; writes of the variables marked writable with the token %1").arg(QString::fromLatin1(token));
    else if (h.writes)
        text += QStringLiteral("; writes of the variables marked writable with the token of %1").arg(h.tokenFile);
    return text;
}

// Expects the values in the same order and number in every snapshot: a value's index is also its
// row in `trends` and its place in `metricLabels`. The labels are complete before the first
// snapshot is published and do not change later, so a handler that has a snapshot may read them
// without the lock.
void WebServer::take(const northbound::SnapshotPtr &s)
{
    if (!trendsSized) {
        // Records come in the same order every scan: what does not change
        // is made once.
        trends.resize(static_cast<int>(s->values.size()));
        for (const northbound::ValueRecord &v : s->values)
            metricLabels.push_back(valueLabels(v));
        trendsSized = true;
    }
    std::vector<float> points(s->values.size());
    for (size_t k = 0; k < s->values.size(); ++k) {
        const northbound::ValueRecord &v = s->values[k];
        // A value that is not good is stored as a gap, whatever number it holds. The float keeps
        // about seven digits; /api/values sends the full double.
        points[k] = v.quality == northbound::Quality::Good ? static_cast<float>(v.number) : NAN;
    }
    // The point goes in before the snapshot is published. The other way round, a request in
    // between could build a trend without the newest point, and the cache would keep it as long as
    // that snapshot is current.
    trends.add(s->timeMs, points);
    std::lock_guard<std::mutex> lock(mutex);
    snapshot = s;
}

northbound::SnapshotPtr WebServer::current() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return snapshot;
}

// Empties the queue in order of arrival. `queue` returns an empty text when it accepts the write,
// or else the reason for refusing it, which goes back to the client; a refused write gets no log
// entry.
void WebServer::serveWrites(const std::function<QString(const WriteOption &, int &id)> &queue)
{
    constexpr size_t kWritesLogged = 50;
    for (;;) {
        std::shared_ptr<WebWrite> w;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (writes.empty())
                return;
            w = writes.front();
            writes.pop_front();
        }
        int id = 0;
        // Called without `mutex`: writeOutcome() takes `mutex` while the feeder's lock is held, so
        // if `queue` takes the feeder's lock, holding `mutex` here could end in a deadlock.
        const QString refused = queue(w->option, id);
        if (refused.isEmpty()) {
            std::lock_guard<std::mutex> lock(mutex);
            WriteLog entry;
            entry.id = id;
            entry.name = w->option.typed;
            entry.value = w->option.values.join(QLatin1Char(','));
            // After followWrites(nullptr) no outcome will be reported, so the entry is final at
            // once; otherwise it stays "queued" until writeOutcome() finds it by its id.
            entry.state = writesToImage ? QStringLiteral("written") : QStringLiteral("queued");
            entry.timeMs = QDateTime::currentMSecsSinceEpoch();
            writeLog.push_back(entry);
            while (writeLog.size() > kWritesLogged)
                writeLog.pop_front();
        }
        {
            // The id is set before answer(), because the waiting handler reads it once it sees
            // `answered`.
            std::lock_guard<std::mutex> lock(w->mutex);
            w->id = id;
        }
        answer(*w, refused);
    }
}

// Decides how log entries reach their final state: without a feeder they count as written when
// accepted, with one they follow its reports. The callback keeps `this`, so the feeder must not
// report once this object is gone.
void WebServer::followWrites(WriteFeeder *feeder)
{
    if (feeder == nullptr) {
        writesToImage = true;
        return;
    }
    // Called with the feeder's lock held, on the communication thread.
    const std::function<void(int, bool, const QString &)> before = feeder->currentOutcome();
    // The new function first calls the one that was there, so that whoever set it still gets the
    // reports.
    feeder->setOutcome([this, before](int id, bool written, const QString &why) {
        if (before)
            before(id, written, why);
        writeOutcome(id, written, why);
    });
}

// An id that is not in the log, as when newer writes have pushed it out, changes nothing.
void WebServer::writeOutcome(int id, bool written, const QString &why)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (WriteLog &w : writeLog)
        if (w.id == id) {
            w.state = written ? QStringLiteral("written") : QStringLiteral("not_written");
            w.why = why;
            w.timeMs = QDateTime::currentMSecsSinceEpoch();
        }
}

// `answered` changes under the request's own mutex, which the handler holds when it tests it;
// otherwise the handler could miss the wake-up. An empty message means the write was accepted.
void WebServer::answer(WebWrite &w, const QString &message)
{
    std::lock_guard<std::mutex> lock(w.mutex);
    w.error = message;
    w.answered = true;
    w.done.notify_all();
}

void WebServer::routes()
{
    httplib::Server &srv = *server;
    srv.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        // Unhandled passes the request on to the routes: 100 entries pass, 101 are refused before
        // a route sees them.
        if (req.headers.size() <= kMaxHeaders)
            return httplib::Server::HandlerResponse::Unhandled;
        error(res, 431, QStringLiteral("more than %1 header lines").arg(kMaxHeaders));
        return httplib::Server::HandlerResponse::Handled;
    });
    for (size_t k = 0; k < kWebAssetCount; ++k) {
        const WebAsset a = kWebAssets[k];
        srv.Get(a.path, [a](const httplib::Request &, httplib::Response &res) {
            // no-cache lets the browser keep a copy but makes it ask again before use, so an
            // updated program is not shown with its old page.
            res.set_header("Cache-Control", "no-cache");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
            res.set_content(reinterpret_cast<const char *>(a.data), a.size, a.type);
        });
    }
    srv.Get("/metrics", [this](const httplib::Request &, httplib::Response &res) {
        const northbound::SnapshotPtr s = current();
        QByteArray text;
        // Made for each request and not cached, because the ages in it are counted to the present
        // moment.
        writeMetrics(s.get(), QX768_VERSION, QDateTime::currentMSecsSinceEpoch(), text, &metricLabels);
        res.set_content(text.constData(), static_cast<size_t>(text.size()), "text/plain; version=0.0.4; charset=utf-8");
    });
    srv.Get("/api/info", [this](const httplib::Request &, httplib::Response &res) { json(res, infoJson); });
    srv.Get("/api/values", [this](const httplib::Request &req, httplib::Response &res) {
        // Made once a snapshot, however many clients ask, and outside the
        // lock that the main thread takes to hand over the next one.
        std::shared_ptr<const QByteArray> body;
        northbound::SnapshotPtr s;
        {
            std::lock_guard<std::mutex> lock(mutex);
            s = snapshot;
            if (s && valuesCacheOf == s)
                body = valuesCache;
        }
        if (s && !body) {
            // Two clients may both find no body and both build one. The later one stored stays,
            // and valuesCacheOf tells which snapshot it belongs to.
            body = std::make_shared<const QByteArray>(valuesJson(*s));
            std::lock_guard<std::mutex> lock(mutex);
            valuesCache = body;
            valuesCacheOf = s;
        }
        // The server's clock, for the ages the page counts.
        res.set_header("X-QX768-Now-Ms", std::to_string(QDateTime::currentMSecsSinceEpoch()));
        res.set_header("Cache-Control", "no-store");
        // ?since=SCAN: nothing new since that scan is answered 204, no body.
        if (s && req.has_param("since") && req.get_param_value("since") == std::to_string(s->scan)) {
            // The test is for equal text, not for a later scan: with scan 7 current, since=7 gets
            // 204, while since=5, since=9 and since=07 get the whole body.
            res.status = 204;
            return;
        }
        if (!body)
            body = std::make_shared<const QByteArray>(QByteArrayLiteral("{\"values\":[]}"));
        // The captured pointer keeps the body alive until it is sent, even when the cache has
        // moved on. The library may ask for it in several pieces, hence the offset.
        res.set_content_provider(static_cast<size_t>(body->size()), "application/json",
                                 [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                     return sink.write(body->constData() + offset, length);
                                 });
    });
    srv.Get("/api/stations", [this](const httplib::Request &, httplib::Response &res) {
        json(res, stationsJson(current().get()));
    });
    srv.Get("/api/trend", [this](const httplib::Request &req, httplib::Response &res) {
        if (!req.has_param("name") || req.get_param_value_count("name") != 1)
            return error(res, 400, QStringLiteral("one name is wanted: /api/trend?name=NAME"));
        const QString name = QString::fromUtf8(req.get_param_value("name").c_str());
        const northbound::SnapshotPtr s = current();
        // The index of the first value with that name is also its row in `trends`, since take()
        // stores the points in the snapshot's order.
        int series = -1;
        if (s)
            for (size_t k = 0; k < s->values.size() && series < 0; ++k)
                if (s->values[k].name == name)
                    series = static_cast<int>(k);
        if (series < 0)
            return error(res, 404, QStringLiteral("no value named '%1'").arg(name));
        // Made once a snapshot for each value asked for, however many ask.
        std::shared_ptr<const QByteArray> body;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto cached = trendCache.find(series);
            if (cached != trendCache.end() && cached->second.first == s)
                body = cached->second.second;
        }
        if (!body) {
            TrendStore::Series t;
            if (!trends.read(series, t))
                return error(res, 404, QStringLiteral("no value named '%1'").arg(name));
            QByteArray out = "{\"name\":";
            appendJsonString(name, out);
            out += ",\"first_ms\":" + QByteArray::number(t.firstMs) + ",\"step_ms\":" + QByteArray::number(t.stepMs) +
                   ",\"values\":[";
            for (size_t k = 0; k < t.values.size(); ++k) {
                if (k > 0)
                    out += ',';
                // A gap is sent as null, as JSON has no NaN. Nine significant digits are enough to
                // restore a float exactly.
                if (std::isnan(t.values[k]))
                    out += "null";
                else
                    out += QByteArray::number(static_cast<double>(t.values[k]), 'g', 9);
            }
            out += "]}";
            body = std::make_shared<const QByteArray>(std::move(out));
            std::lock_guard<std::mutex> lock(mutex);
            trendCache[series] = {s, body};
        }
        json(res, *body);
    });
    srv.Get("/api/writes", [this](const httplib::Request &, httplib::Response &res) {
        QJsonArray list;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const WriteLog &w : writeLog)
                list.append(QJsonObject{{QStringLiteral("id"), w.id},
                                        {QStringLiteral("name"), w.name},
                                        {QStringLiteral("value"), w.value},
                                        {QStringLiteral("state"), w.state},
                                        {QStringLiteral("why"), w.why},
                                        {QStringLiteral("time_ms"), double(w.timeMs)}});
        }
        json(res, QJsonDocument(QJsonObject{{QStringLiteral("writes"), list}}).toJson(QJsonDocument::Compact));
    });
    // Nothing is queued until the switch, the token, the body and the name have all passed. The
    // handler then blocks its thread until serveWrites() answers. Success means that the poller
    // accepted the write; how it ended is seen at /api/writes under the returned id.
    srv.Post("/api/write", [this](const httplib::Request &req, httplib::Response &res) {
        if (!options.http.writes)
            return error(res, 403, QStringLiteral("writes are off: qx768-poll was started without --http-writes"));
        if (!tokenMatches(token, QByteArray::fromStdString(req.get_header_value("X-QX768-Token"))))
            return error(res, 401, QStringLiteral("wrong or missing write token (header X-QX768-Token)"));
        QJsonParseError parsed;
        // A body that is not a JSON object gives an empty object here, so its name is empty and
        // the test below refuses it.
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parsed).object();
        const QString name = body.value(QStringLiteral("name")).toString();
        const QJsonValue value = body.value(QStringLiteral("value"));
        if (parsed.error != QJsonParseError::NoError || name.isEmpty() || !(value.isString() || value.isDouble()))
            return error(res, 400, QStringLiteral("a JSON object {\"name\": NAME, \"value\": \"V[,V...]\"} is wanted"));
        const auto found = writable.find(name);
        if (found == writable.end())
            return error(res, 403, QStringLiteral("%1 is not writable (the tag file's writable column marks those that are)")
                                       .arg(name));
        const Variable *v = &found->second;
        auto w = std::make_shared<WebWrite>();
        w->option.area = v->area;
        w->option.address = v->address;
        w->option.station = v->station;
        w->option.typed = name;
        // 17 digits restore a double exactly, so the number 0.1 turns into 0.10000000000000001; a
        // string is split as it was sent.
        const QString text = value.isString() ? value.toString() : QString::number(value.toDouble(), 'g', 17);
        // "1, 2" gives two values; "1,,2" gives three, the middle one empty, and is left for the
        // queue function to judge.
        for (const QString &part : text.split(QLatin1Char(',')))
            w->option.values << part.trimmed();
        {
            std::lock_guard<std::mutex> lock(mutex);
            writes.push_back(w);
        }
        // Comes after the push and outside the lock, so that the thread it wakes finds the write
        // and can take `mutex`.
        wake();
        std::unique_lock<std::mutex> lock(w->mutex);
        // The predicate covers an answer that came before the wait began. `w` is shared with the
        // queue, so it stays valid for serveWrites() even when this handler has given up.
        if (!w->done.wait_for(lock, std::chrono::milliseconds(kWriteAnswerMs), [&] { return w->answered; }))
            return error(res, 503, QStringLiteral("qx768-poll did not take the write in time"));
        if (!w->error.isEmpty())
            return error(res, 400, w->error);
        json(res, QJsonDocument(QJsonObject{{QStringLiteral("id"), w->id},
                                             {QStringLiteral("outcome"),
                                              QStringLiteral("%1 = %2 queued for the PLC").arg(name, text)}})
                      .toJson(QJsonDocument::Compact));
    });
    // Runs for errors set by the handlers too, but those already have a body and keep it. An
    // unknown path, which the library answers with a bare 404, gets its JSON body here.
    srv.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            error(res, res.status, QStringLiteral("HTTP %1").arg(res.status));
    });
}

} // namespace host
