/*
 * Publishes the poller's values to an MQTT broker and takes writes from it. Three sides meet in
 * State: the caller hands in snapshots and write outcomes, the MQTT library's thread runs the
 * on... callbacks, and the worker in run() compares and publishes. The first two mostly leave
 * their news under the mutex and wake the worker, which marks changed records dirty and sends them
 * as far as the backlog of unacknowledged messages allows. A /set message goes through the inbox
 * to handle() and the submit function, and its outcome comes back as a result message. start()
 * comes before any publishing; stop() drains, joins the worker and frees the client.
 */
#include "northbound/mqtt_publisher.h"
#include "output/output_queue.h"

#include "northbound/mqtt_messages.h"
#include "northbound/set_payload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSysInfo>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace host {

namespace northbound {

namespace {

// MQTT lets a broker drop a client after one and a half keep-alive times of silence, here 45
// seconds; it then publishes the "offline" will.
constexpr int kKeepAliveSeconds = 30;
constexpr int kFirstBackOffSeconds = 1;
constexpr int kLongestBackOffSeconds = 30;
// /set messages waiting for the publisher's thread, and MQTT writes the
// poller holds at once: a broker that floods cannot queue without bound.
constexpr size_t kMostInbox = 256;
constexpr size_t kMostWritesWaiting = 64;
// The first few refusals of a kind are said; after that they are counted.
constexpr int kRefusalsSaid = 10;
// The first MQTT write's sourceId: far from the command line's and the typed ones.
constexpr int kFirstWriteId = 1 << 24;

// What the broker was last given for one record, the base of markChanges(). `ever` false makes the
// first value count as a change whatever it is.
struct Published {
    bool ever = false;
    QString text, status;
    Quality quality = Quality::Bad;
    double number = NAN;
};

// A copy of a received message, since the library frees its own once the callback returns.
struct Incoming {
    QString topic;
    QByteArray payload;
};

struct Outcome {
    int id;
    bool written;
    QString why;
};

// Kept from handle() until the outcome arrives, which brings only the id and a reason; topic and
// value for the result come from here.
struct WaitingWrite {
    QString topic; // PREFIX/NAME/result
    QString value;
};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

struct MqttPublisher::State {
    MqttOptions options;
    // Its order is the index for names, topicBytes, formats, last and dirty, and snapshots are
    // matched to it by place. A snapshot whose values came in another order would be published
    // under the wrong topics.
    std::vector<ValueRecord> layout;
    QStringList names;              // topic level of each record
    std::vector<QByteArray> topicBytes; // PREFIX/NAME of each record, as sent
    std::vector<ValueFormat> formats;   // of each record, parsed once
    QHash<QString, int> byName;     // and back
    std::vector<QRegularExpression> writablePatterns;
    SubmitWrite submit;
    std::function<void(const QString &)> say;

    // Null before start() and again after stop(), which uses this to know that nothing is left to
    // free.
    mosquitto *mosq = nullptr;
    bool libraryStarted = false;
    std::thread worker;

    std::mutex mutex; // guards what follows, up to the worker's own
    std::condition_variable wake;
    bool stopping = false;
    // Only the newest snapshot waits here; one the worker has not fetched yet is replaced, so a
    // slow broker does not make scans pile up.
    SnapshotPtr pending;
    std::deque<Incoming> inbox;
    std::deque<Outcome> outcomes;
    bool connectedNow = false;   // the library's connection is up
    bool freshConnection = false; // connected since the worker last looked
    // Handed to the library and not acknowledged. Counted, not kept by
    // message id: an acknowledgement may come before publish() returns.
    qint64 inFlight = 0;
    bool blocked = false; // the worker waits for acknowledgements
    bool settled = false; // connected, and every value of the latest scan handed to the broker
    MqttCounters counters;
    int refusalsSaid = 0;
    // The reason reported last, so that repeated attempts refused for the same reason are said
    // once. A successful connection clears it.
    QString lastConnectError;

    // The worker's own.
    SnapshotPtr current;
    std::vector<Published> last;
    std::vector<char> dirty;
    std::vector<QByteArray> stationLast; // the payload published last, by place in current->stations
    QHash<int, WaitingWrite> writesWaiting;
    int nextWriteId = kFirstWriteId;
    qint64 lastFullMs = 0;
    bool wholeStateDue = false; // connected: discovery and every value go out once there is a scan
    // One buffer for all value payloads; it has to be emptied before each record, because the
    // payload functions append.
    QByteArray payload;

    // Says the line at every call; limiting repeats is up to the callers. Several of them hold the
    // mutex, which is not recursive, so the `say` function must not call back into the publisher
    // or it would wait for itself.
    void sayOnce(const QString &line)
    {
        if (say)
            say(line);
    }
    QString topicOf(const QString &level) const { return options.prefix + QLatin1Char('/') + level; }
    bool publish(const QString &topic, const QByteArray &bytes, bool retain, bool counted);
    void run();
    void onConnected();
    void markChanges(const ValueSnapshot &next);
    void publishDirty();
    void publishStations(bool all);
    void publishDiscovery();
    void handle(const Incoming &message);
    void refuse(const QString &resultTopic, const QString &why, const QString &value);
};

namespace {

// Runs in the library's thread at each connection attempt that the broker answers, the later ones
// included. It leaves the values to the worker, which owns `current` and `dirty`, and only raises
// freshConnection.
void onConnect(mosquitto *mosq, void *self, int rc)
{
    auto *s = static_cast<MqttPublisher::State *>(self);
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(s->mutex);
        const QString why = QString::fromUtf8(mosquitto_connack_string(rc));
        if (why != s->lastConnectError) {
            s->lastConnectError = why;
            s->sayOnce(QStringLiteral("mqtt: %1:%2 refused the connection: %3").arg(s->options.host).arg(s->options.port).arg(why));
        }
        return;
    }
    // Retained, so it replaces the "offline" that the will or an earlier stop() left at the
    // broker.
    const QByteArray status = (s->options.prefix + QStringLiteral("/status")).toUtf8();
    mosquitto_publish(mosq, nullptr, status.constData(), 6, "online", 1, true);
    // The client asks for a clean session, so the broker forgets the subscription when the
    // connection ends; it has to be made again at each connection.
    if (s->options.writes) {
        const QByteArray set = (s->options.prefix + QStringLiteral("/+/set")).toUtf8();
        mosquitto_subscribe(mosq, nullptr, set.constData(), 1);
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    s->connectedNow = true;
    s->freshConnection = true;
    s->lastConnectError.clear();
    ++s->counters.connects;
    s->wake.notify_all();
}

void onDisconnect(mosquitto *, void *self, int rc)
{
    auto *s = static_cast<MqttPublisher::State *>(self);
    std::lock_guard<std::mutex> lock(s->mutex);
    // rc is 0 for a disconnect that stop() asked for. Testing connectedNow as well says the loss
    // once and not again while the connection is already known to be down.
    if (s->connectedNow && !s->stopping && rc != 0)
        s->sayOnce(QStringLiteral("mqtt: lost the broker %1:%2; connecting again, values are kept meanwhile")
                       .arg(s->options.host)
                       .arg(s->options.port));
    s->connectedNow = false;
    // What was not acknowledged goes out again with the whole state.
    s->inFlight = 0;
    s->blocked = false;
    s->wake.notify_all();
}

// With QoS 1 the library calls this once the broker has acknowledged a message. With a backlog of
// 100, a blocked worker goes on as soon as inFlight falls from 100 to 99.
void onPublish(mosquitto *, void *self, int)
{
    auto *s = static_cast<MqttPublisher::State *>(self);
    std::lock_guard<std::mutex> lock(s->mutex);
    --s->inFlight;
    ++s->counters.acknowledged;
    if (s->blocked && s->inFlight < s->options.backlog) {
        s->blocked = false;
        s->wake.notify_all();
    } else if (s->inFlight <= 0) {
        s->wake.notify_all(); // the end waits for the last one
    }
}

void onMessage(mosquitto *, void *self, const mosquitto_message *m)
{
    auto *s = static_cast<MqttPublisher::State *>(self);
    std::lock_guard<std::mutex> lock(s->mutex);
    // A full inbox drops the new message and counts it as ignored; no result is published for it.
    if (m == nullptr || m->topic == nullptr || s->inbox.size() >= kMostInbox) {
        ++s->counters.ignored;
        return;
    }
    // Only the payload's first bytes past the parser's limit are kept: a
    // longer one is refused anyway.
    const int length = qMin(m->payloadlen, kMostSetPayloadBytes + 1);
    s->inbox.push_back({QString::fromUtf8(m->topic), QByteArray(static_cast<const char *>(m->payload), qMax(0, length))});
    s->wake.notify_all();
}

void onLog(mosquitto *, void *, int, const char *) {}

} // namespace

// Hands over one message with QoS 1 whatever the backlog holds; only publishDirty() keeps to that
// bound. It takes the mutex itself, so a caller must not hold it. On an error from the library
// nothing is counted and false comes back.
bool MqttPublisher::State::publish(const QString &topic, const QByteArray &bytes, bool retain, bool counted)
{
    const QByteArray t = topic.toUtf8();
    const int rc = mosquitto_publish(mosq, nullptr, t.constData(), bytes.size(), bytes.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    ++inFlight;
    if (counted)
        ++counters.published;
    return true;
}

MqttPublisher::MqttPublisher(const MqttOptions &o, const std::vector<ValueRecord> &layout, SubmitWrite submit,
                             std::function<void(const QString &)> say)
    : state(std::make_unique<State>())
{
    State &s = *state;
    s.options = o;
    // With a backlog of 0 there would never be room for a message, and the worker would stay
    // blocked.
    if (s.options.backlog < 1)
        s.options.backlog = 1;
    s.layout = layout;
    s.names = topicNames(layout);
    // The replacement cannot meet another variable's level: topicLevel() escapes '%', so a
    // variable really named "%73tatus" gets "%2573tatus".
    for (QString &n : s.names)
        if (n == QLatin1String("status"))
            n = QStringLiteral("%73tatus"); // PREFIX/status is the poller's own
    for (int i = 0; i < s.names.size(); ++i) {
        s.byName.insert(s.names.at(i), i);
        s.topicBytes.push_back(s.topicOf(s.names.at(i)).toUtf8());
        ValueFormat f;
        parseFormat(layout[static_cast<size_t>(i)].format, f);
        s.formats.push_back(f);
    }
    // The expressions made from wildcards are anchored, so a pattern has to fit the whole name.
    // They are matched against the variable's name, not its escaped topic level.
    for (const QString &p : o.writable)
        s.writablePatterns.emplace_back(QRegularExpression::wildcardToRegularExpression(p));
    s.submit = std::move(submit);
    s.say = say ? std::move(say) : [](const QString &line) { output::errorf("qx768-poll: %s\n", qPrintable(line)); };
    s.last.assign(layout.size(), Published());
    s.dirty.assign(layout.size(), 0);
}

MqttPublisher::~MqttPublisher()
{
    // No time to drain: a caller that wants the last values out calls stop() with a time first,
    // after which this call returns at once.
    stop(0);
}

const QStringList &MqttPublisher::topics() const
{
    return state->names;
}

// Fails only on local trouble such as a bad prefix or TLS setup; a broker that cannot be reached
// yet is reported and start() goes on. The worker is started last, so none is running after a
// false return, and stop() frees what was made until then.
bool MqttPublisher::start(QString &error)
{
    State &s = *state;
    mosquitto_lib_init();
    s.libraryStarted = true;
    QString clientId = s.options.clientId;
    // A broker closes the older of two connections that use the same client id. Host name and
    // process id keep two pollers apart, also on one machine.
    if (clientId.isEmpty())
        clientId = QStringLiteral("qx768-poll-%1-%2")
                       .arg(QSysInfo::machineHostName().left(40))
                       .arg(QCoreApplication::applicationPid());
    // `true` asks for a clean session. The State pointer goes to every callback as `self`, so
    // State has to outlive the library's thread.
    s.mosq = mosquitto_new(clientId.toUtf8().constData(), true, &s);
    if (s.mosq == nullptr) {
        error = QStringLiteral("--mqtt: the MQTT library could not make a client");
        return false;
    }
    mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(s.mosq, 0); // bounded here, by the backlog
    // Values go out in runs as acknowledgements free the backlog: without
    // this a run's tail would wait for the broker's delayed ACK.
    mosquitto_int_option(s.mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_reconnect_delay_set(s.mosq, kFirstBackOffSeconds, kLongestBackOffSeconds, true);
    mosquitto_connect_callback_set(s.mosq, onConnect);
    mosquitto_disconnect_callback_set(s.mosq, onDisconnect);
    mosquitto_publish_callback_set(s.mosq, onPublish);
    mosquitto_message_callback_set(s.mosq, onMessage);
    mosquitto_log_callback_set(s.mosq, onLog);
    // The will has to be set before connecting, because it travels with the connection request.
    // The broker publishes it when the connection ends without an orderly disconnect.
    const QByteArray status = (s.options.prefix + QStringLiteral("/status")).toUtf8();
    if (mosquitto_will_set(s.mosq, status.constData(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("--mqtt: the prefix '%1' is not a topic").arg(s.options.prefix);
        return false;
    }
    if (!s.options.user.isEmpty()) {
        const QByteArray user = s.options.user.toUtf8(), password = s.options.password.toUtf8();
        // An empty password is passed as null, which sends the user name without one.
        mosquitto_username_pw_set(s.mosq, user.constData(), s.options.password.isEmpty() ? nullptr : password.constData());
    }
    if (s.options.tls) {
        const QByteArray ca = s.options.caFile.toLocal8Bit();
        int rc = MOSQ_ERR_SUCCESS;
        // Without a CA file the operating system's certificates decide which broker is accepted.
        if (s.options.caFile.isEmpty())
            rc = mosquitto_int_option(s.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(s.mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_NOT_SUPPORTED) {
            error = QStringLiteral("--mqtt: mqtts:// needs TLS, which this build's MQTT library has not");
            return false;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            error = QStringLiteral("--mqtt-ca %1: %2").arg(s.options.caFile, QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }
    const QByteArray host = s.options.host.toUtf8();
    const int rc = mosquitto_connect_async(s.mosq, host.constData(), s.options.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        s.sayOnce(QStringLiteral("mqtt: cannot reach %1:%2 yet (%3); trying again in the background")
                      .arg(s.options.host)
                      .arg(s.options.port)
                      .arg(QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc))));
    if (mosquitto_loop_start(s.mosq) != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("--mqtt: the MQTT library could not start its thread");
        return false;
    }
    s.worker = std::thread([&s] { s.run(); });
    return true;
}

// Stores the pointer and wakes the worker, without waiting for the broker, so the caller is held
// up only for the short time the mutex is taken.
void MqttPublisher::take(const SnapshotPtr &snapshot)
{
    State &s = *state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending = snapshot;
    s.wake.notify_all();
}

// `id` is the one given to the submit function. The result is published by the worker, which
// passes over ids it is not waiting for.
void MqttPublisher::writeOutcome(int id, bool written, const QString &why)
{
    State &s = *state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.outcomes.push_back({id, written, why});
    s.wake.notify_all();
}

MqttCounters MqttPublisher::counters() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->counters;
}

void MqttPublisher::stop(int drainMs)
{
    State &s = *state;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        // Makes a second call do nothing, as when the destructor follows an explicit stop().
        if (s.stopping && !s.worker.joinable() && s.mosq == nullptr)
            return;
        // The last scan goes out first (a run of --once has only that one).
        if (s.worker.joinable())
            s.wake.wait_for(lock, std::chrono::milliseconds(drainMs), [&s] {
                return s.settled && !s.pending && s.outcomes.empty();
            });
        s.stopping = true;
        s.wake.notify_all();
    }
    // Joined without the mutex, because the worker needs it to see `stopping`.
    if (s.worker.joinable())
        s.worker.join();
    if (s.mosq != nullptr) {
        bool connected = false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            connected = s.connectedNow;
        }
        // An orderly disconnect makes the broker discard the will, so "offline" has to be
        // published here.
        if (connected) {
            const QByteArray status = (s.options.prefix + QStringLiteral("/status")).toUtf8();
            if (mosquitto_publish(s.mosq, nullptr, status.constData(), 7, "offline", 1, true) == MOSQ_ERR_SUCCESS) {
                std::unique_lock<std::mutex> lock(s.mutex);
                ++s.inFlight;
                s.blocked = true; // so that each acknowledgement wakes this wait
                s.wake.wait_for(lock, std::chrono::milliseconds(drainMs), [&s] {
                    return s.inFlight <= 0 || !s.connectedNow;
                });
            }
        }
        // Has to precede the loop stop below: unforced, that waits for the library's thread, which
        // ends only after a disconnect.
        mosquitto_disconnect(s.mosq);
        // Not forced: a thread cancelled in its wait is never joined on Windows.
        mosquitto_loop_stop(s.mosq, false);
        mosquitto_destroy(s.mosq);
        s.mosq = nullptr;
    }
    if (s.libraryStarted) {
        mosquitto_lib_cleanup();
        s.libraryStarted = false;
    }
}

// Each round fetches everything under one lock and then works without it, so callbacks and callers
// are not held up by publishing. `last`, `dirty`, `current` and writesWaiting need no lock, as
// only this thread uses them once it runs.
void MqttPublisher::State::run()
{
    for (;;) {
        std::deque<Incoming> messages;
        std::deque<Outcome> done;
        SnapshotPtr next;
        bool fresh = false, connected = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            const auto ready = [this] {
                return stopping || pending || !inbox.empty() || !outcomes.empty() || freshConnection ||
                       (connectedNow && !blocked && std::find(dirty.begin(), dirty.end(), 1) != dirty.end());
            };
            // The 250 ms limit brings a round even without news, for the periodic full publication
            // and for another try after a failed hand-over.
            wake.wait_for(lock, std::chrono::milliseconds(250), ready);
            if (stopping)
                return;
            messages.swap(inbox);
            done.swap(outcomes);
            next = std::move(pending);
            pending.reset();
            fresh = freshConnection;
            freshConnection = false;
            connected = connectedNow;
        }
        if (next) {
            // Has to come before `current` is replaced: markChanges() compares with the old
            // snapshot to count values that were never sent.
            markChanges(*next);
            current = next;
        }
        // Stays set over several rounds when the connection comes before the first scan.
        wholeStateDue = wholeStateDue || fresh;
        if (wholeStateDue && current && connected) {
            wholeStateDue = false;
            onConnected();
        }
        for (const Incoming &m : messages)
            handle(m);
        for (const Outcome &o : done) {
            const auto it = writesWaiting.constFind(o.id);
            if (it == writesWaiting.constEnd())
                continue;
            // Not retained, because a result belongs to one write; a client that subscribes later
            // would otherwise take an old one for its own.
            publish(it->topic, resultPayload(o.written ? "written" : "failed", o.why, it->value, nowMs()), false, false);
            writesWaiting.erase(it);
        }
        // The dirty marks stay, so changes made while the connection is down go out later with
        // their newest values.
        if (!current || !connected) {
            std::lock_guard<std::mutex> lock(mutex);
            settled = false;
            continue;
        }
        if (options.everyMs > 0 && nowMs() - lastFullMs >= options.everyMs) {
            std::fill(dirty.begin(), dirty.end(), 1);
            publishStations(true);
            lastFullMs = nowMs();
        } else if (next) {
            publishStations(false);
        }
        publishDirty();
        const bool allOut = std::find(dirty.begin(), dirty.end(), 1) == dirty.end() && !wholeStateDue;
        std::lock_guard<std::mutex> lock(mutex);
        // stop() waits on `settled`, so a change of it has to wake that wait.
        if (allOut != settled) {
            settled = allOut;
            wake.notify_all();
        }
    }
}

// Treats the broker as knowing nothing: every record is marked dirty and every station sent.
// Setting lastFullMs starts the period anew, so a periodic full publication does not follow right
// behind.
void MqttPublisher::State::onConnected()
{
    if (options.discovery)
        publishDiscovery();
    std::fill(dirty.begin(), dirty.end(), 1);
    stationLast.clear();
    publishStations(true);
    lastFullMs = nowMs();
}

// A change: another text, quality or status; a number by more than the
// deadband.
void MqttPublisher::State::markChanges(const ValueSnapshot &next)
{
    const size_t n = qMin(next.values.size(), last.size());
    for (size_t i = 0; i < n; ++i) {
        const ValueRecord &r = next.values[i];
        const Published &p = last[i];
        bool changed = !p.ever || r.quality != p.quality || r.status != p.status;
        if (!changed && r.text != p.text) {
            // The comparison is with the number published last, not with the scan before, so slow
            // drift adds up. With a deadband of 0.5 and 20.0 published, 20.4 is held back and 20.6
            // goes out. If either number is NaN, any other text counts.
            const bool numeric = !std::isnan(r.number) && !std::isnan(p.number);
            changed = !numeric || options.deadband <= 0 || std::fabs(r.number - p.number) > options.deadband;
        }
        if (!changed)
            continue;
        // A change that has not gone out yet, replaced by a newer one.
        if (dirty[i] && current && i < current->values.size() && current->values[i].text != r.text) {
            std::lock_guard<std::mutex> lock(mutex);
            ++counters.superseded;
        }
        dirty[i] = 1;
    }
}

// The room in the backlog is taken once a run and given back at its end:
// no lock a message.
void MqttPublisher::State::publishDirty()
{
    const size_t n = qMin(current->values.size(), dirty.size());
    qint64 room = 0, sent = 0;
    // Books the messages sent since the last call and works out the room anew: with a backlog of
    // 100 and 40 in flight, 60 may go before it is asked again. False ends the run, and the
    // records not sent stay dirty.
    const auto settle = [&](bool full) {
        std::lock_guard<std::mutex> lock(mutex);
        // Acknowledgements may have come for messages not booked yet and lowered inFlight too far;
        // adding `sent` evens that out.
        inFlight += sent;
        counters.published += sent;
        sent = 0;
        room = stopping || !connectedNow ? 0 : options.backlog - inFlight;
        if (full || room <= 0)
            blocked = true; // until acknowledgements free it, or the connection ends
        return room > 0 && !full;
    };
    if (!settle(false))
        return;
    for (size_t i = 0; i < n; ++i) {
        if (!dirty[i])
            continue;
        if (room == 0 && !settle(false))
            return;
        const ValueRecord &r = current->values[i];
        payload.resize(0);
        appendValuePayload(r, formats[i], payload);
        const QByteArray &topic = topicBytes[i];
        if (mosquitto_publish(mosq, nullptr, topic.constData(), payload.size(), payload.constData(), 1, true) !=
            MOSQ_ERR_SUCCESS) {
            // Marks the worker blocked although there may be room, so that it does not try again
            // at once in a tight loop.
            settle(true);
            return;
        }
        --room;
        ++sent;
        // Only after the library took the message: a failed record stays dirty, and `last` keeps
        // describing what was really handed over.
        dirty[i] = 0;
        Published &p = last[i];
        p.ever = true;
        p.text = r.text;
        p.status = r.status;
        p.quality = r.quality;
        p.number = r.number;
    }
    if (sent > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight += sent;
        counters.published += sent;
    }
}

void MqttPublisher::State::publishStations(bool all)
{
    if (!current)
        return;
    // An empty entry equals no payload, so after a change in the number of stations each one is
    // sent again.
    if (stationLast.size() != current->stations.size())
        stationLast.assign(current->stations.size(), QByteArray());
    for (size_t i = 0; i < current->stations.size(); ++i) {
        const StationHealth &h = current->stations[i];
        QByteArray bytes;
        // Only what says the station's state decides a change; its counters
        // go along.
        StationHealth shape = h;
        shape.stats = StationStats();
        appendStationPayload(shape, bytes);
        if (!all && bytes == stationLast[i])
            continue;
        QByteArray full;
        appendStationPayload(h, full);
        // The full payload is sent, but the one without counters is remembered, and only on
        // success, so a failed station is tried again. "station/3" has two levels and so cannot
        // meet a variable's topic, where '/' is escaped.
        if (publish(topicOf(QStringLiteral("station/%1").arg(h.station)), full, true, false))
            stationLast[i] = bytes;
    }
}

void MqttPublisher::State::publishDiscovery()
{
    DiscoveryContext context;
    context.discoveryPrefix = options.discoveryPrefix;
    context.prefix = options.prefix;
    context.writes = options.writes;
    for (size_t i = 0; i < layout.size(); ++i) {
        ValueRecord r = layout[i];
        // Works on a copy of the record. The rule has to stay the same as in handle(), or Home
        // Assistant would offer controls whose writes are refused.
        r.writable = r.writable || std::any_of(writablePatterns.begin(), writablePatterns.end(),
                                               [&r](const QRegularExpression &p) { return p.match(r.name).hasMatch(); });
        const Discovery d = discoveryOf(r, names.at(static_cast<int>(i)), context);
        publish(d.topic, d.payload, true, false);
    }
}

void MqttPublisher::State::refuse(const QString &resultTopic, const QString &why, const QString &value)
{
    {
        // The lock ends with this block because publish() below takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.refused;
        if (refusalsSaid < kRefusalsSaid) {
            ++refusalsSaid;
            // 7 is the length of "/result", so "plant/Temp/result" is reported as
            // "plant/Temp/set". The tenth refusal carries the note that later ones are only
            // counted.
            sayOnce(QStringLiteral("mqtt: refused %1: %2%3")
                        .arg(resultTopic.chopped(7) + QStringLiteral("/set"), why,
                             refusalsSaid == kRefusalsSaid ? QStringLiteral(" (further refusals are only counted)") : QString()));
        }
    }
    publish(resultTopic, resultPayload("refused", why, value, nowMs()), false, false);
}

// Runs in the worker. A topic that does not have the form PREFIX/NAME/set is only counted; from
// the name lookup on, each refusal is answered on the result topic.
void MqttPublisher::State::handle(const Incoming &m)
{
    const QString head = options.prefix + QLatin1Char('/');
    const QLatin1String tail("/set");
    // The length test is needed because head and tail can share a slash: with the prefix "p",
    // "p/set" passes both other tests but holds no name.
    if (!options.writes || !m.topic.startsWith(head) || !m.topic.endsWith(tail) ||
        m.topic.size() <= head.size() + tail.size()) {
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.ignored;
        return;
    }
    const QString level = m.topic.mid(head.size(), m.topic.size() - head.size() - tail.size());
    if (level.contains(QLatin1Char('/'))) {
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.ignored;
        return;
    }
    const QString resultTopic = head + level + QStringLiteral("/result");
    // Looked up by the escaped level, the form in which the value's topic was published.
    const auto it = byName.constFind(level);
    if (it == byName.constEnd())
        return refuse(resultTopic, QStringLiteral("no variable is named so"), QString());
    const ValueRecord &r = layout[static_cast<size_t>(*it)];
    const bool writable = r.writable || std::any_of(writablePatterns.begin(), writablePatterns.end(),
                                                    [&r](const QRegularExpression &p) { return p.match(r.name).hasMatch(); });
    if (!writable)
        return refuse(resultTopic, QStringLiteral("%1 is not writable from MQTT (mark it writable in the tag file or "
                                                  "name it with --mqtt-writable)")
                                       .arg(r.name),
                      QString());
    ValueFormat format;
    parseFormat(r.format, format);
    QString value, error;
    if (!parseSetPayload(m.payload, format, r.isBit, value, error))
        return refuse(resultTopic, error, QString());
    if (writesWaiting.size() >= static_cast<int>(kMostWritesWaiting))
        return refuse(resultTopic, QStringLiteral("%1 writes from MQTT are waiting already").arg(kMostWritesWaiting), value);
    const int id = nextWriteId++;
    if (nextWriteId < kFirstWriteId)
        nextWriteId = kFirstWriteId;
    // Without a submit function every write is refused, and the empty error becomes "writes are
    // off".
    switch (submit ? submit(r, value, id, error) : WriteHandOver::Refused) {
    case WriteHandOver::Refused:
        return refuse(resultTopic, error.isEmpty() ? QStringLiteral("writes are off") : error, value);
    case WriteHandOver::Queued:
        // The outcome may be queued before this line runs, but only this thread reads the
        // outcomes, in a later round, so the entry is there in time.
        writesWaiting.insert(id, {resultTopic, value});
        break;
    case WriteHandOver::Done:
        publish(resultTopic, resultPayload("written", QString(), value, nowMs()), false, false);
        break;
    }
    // Reached for queued and finished writes only, since each refusal has returned above and is
    // counted in refuse().
    std::lock_guard<std::mutex> lock(mutex);
    ++counters.writes;
}

} // namespace northbound

} // namespace host
