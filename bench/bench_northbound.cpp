// The figures of qx768-poll's publishing, each from this one run against one
// Debian mosquitto on loopback:
//   - values published per second and CPU per value: the publisher (its JSON
//     per value, its change detection, its bounded backlog) against a bare
//     libmosquitto loop publishing the same payloads to the same broker with
//     the same bound, rounds taking turns (goal: >= 0.8 of the bare rate);
//   - 10,000 variables changing every scan at 10 scans/s: the rate reached,
//     changes overtaken, and the latency from the snapshot's hand-over (the
//     end of the scan that read the values) to a subscriber's delivery,
//     median and 99th percentile;
//   - resident memory while the broker is down (the same load), at the start
//     and at the end of the outage, and the time to publish the whole state
//     once it is back;
//   - the communication thread's gap after a reply through a pty relay to
//     qx768-sim, qx768-poll without and with --mqtt, runs taking turns.
//
// Usage: qx768_bench_northbound --sim PATH --poll PATH --driver PATH
//            [--mosquitto PATH] [--seconds S] [--down-seconds S]
#include "northbound/mqtt_messages.h"
#include "northbound/mqtt_publisher.h"
#include "poll_contender.h"
#include "pty_relay.h"
#include "raw_line.h"
#include "server_process.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace host;

using namespace northbound;

namespace {

// This is both the number of values in a snapshot and the number of messages one fully changed
// scan costs, so the waits in main count published messages against it.
constexpr int kVariables = 10000;
// Both contenders get this bound: bareLoop waits on it itself and optionsFor hands it to the
// publisher. It must be at least 1, since bareLoop publishes only while fewer than this many
// messages are unacknowledged.
int kBacklog = 100; // --backlog; qx768-poll's default
constexpr int kRounds = 3;

// Picks the sample at the rounded position p * (n - 1) of the sorted values, with no
// interpolation. Three ratios at p = 0.5 give index 0.5 * 2 + 0.5 = 1.5, cut to 1, the middle one;
// 100 samples at 0.99 give index 98. No samples give -1, which the report prints as it is. The
// vector is a copy, so the caller's order is kept.
double quantile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// User plus system time of the whole process, so libmosquitto's network threads count as well as
// the caller. The broker is a child process and is left out, and callers take the difference of
// two readings.
long long cpuNs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000000LL + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
}

// The second field of statm is the resident size in pages; with pages of 4096 bytes each counts as
// 4 kB. If the file can't be opened or parsed the result is 0, and main then prints a ratio of 0
// instead of dividing by it.
long residentKb()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Builds the fixed part of the records. A record's index equals its position, which scanOf uses to
// derive the value, while the register address counts from 1: index 0 is address 1, "hr:1".
std::vector<ValueRecord> layout(const QString &prefix)
{
    std::vector<ValueRecord> records;
    for (int i = 0; i < kVariables; ++i) {
        ValueRecord r;
        r.name = QStringLiteral("%1v%2").arg(prefix).arg(i);
        r.station = 1;
        r.area = 7;
        r.address = i + 1;
        r.table = QStringLiteral("hr");
        r.modbus = QStringLiteral("hr:%1").arg(i + 1);
        r.format = QStringLiteral("u16");
        r.index = i;
        records.push_back(r);
    }
    return records;
}

// Every value of the layout, all changed from the scan before.
SnapshotPtr scanOf(const std::vector<ValueRecord> &shape, int scan, qint64 timeMs)
{
    auto s = std::make_shared<ValueSnapshot>();
    s->scan = scan;
    s->timeMs = timeMs;
    // Each snapshot gets its own copy of the records, so one already handed to a publisher isn't
    // altered by building the next.
    s->values = shape;
    for (ValueRecord &r : s->values) {
        // Raising scan by 1 moves the value by 7 modulo 65536, so no variable repeats its value
        // from one scan to the next and change detection can't skip it. Index 3 gives 10 in scan 1
        // and 17 in scan 2.
        const int v = (scan * 7 + r.index) % 65536;
        r.text = QString::number(v);
        r.number = v;
        r.words = {static_cast<quint16>(v)};
        r.quality = Quality::Good;
        r.status = QStringLiteral("good");
        r.statusText = QStringLiteral("good");
        r.sourceMs = timeMs;
        r.ageMs = 0;
    }
    StationHealth h;
    h.station = 1;
    h.good = true;
    s->stations.push_back(h);
    return s;
}

// A mosquitto child process with its configuration and log in a temporary folder. The caller sets
// port and program before start(). Both stay the same over stop() and a second start(), so clients
// find the restarted broker at the old port. The process is declared after the folder and
// therefore destroyed before the folder is removed.
struct Broker {
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
    QString program;
    bool start()
    {
        QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // In mosquitto's configuration 0 lifts the limits on queued and in-flight messages, so the
        // broker doesn't drop messages or throttle below the clients' own bound. Without
        // persistence a restarted broker holds no retained values, which is why part 3 looks for
        // the whole state to be published again.
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "max_queued_messages 0\nmax_inflight_messages 0\n")
                       .arg(port)
                       .toUtf8());
        conf.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The output goes to a file because no event loop runs here to drain a pipe; a full pipe
        // would block the broker. Merged channels put its error output there too.
        process.setStandardOutputFile(dir.filePath(QStringLiteral("broker.log")));
        process.start(program, {QStringLiteral("-c"), conf.fileName()});
        if (!process.waitForStarted(5000))
            return false;
        // A started process isn't yet listening, so success means that a TCP connection was
        // accepted. There are up to 200 tries, each followed by a 25 ms pause, before this gives
        // up.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(25);
        }
        return false;
    }
    void stop()
    {
        // Asks for an orderly exit first and blocks until the process is gone, so that the port is
        // free for the next start(); only after 10 s is it killed.
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
};

// A plain libmosquitto client: publishes, counts acknowledgements, and
// (subscribed) takes the latency of the values it is delivered.
struct Client {
    mosquitto *mosq = nullptr;
    // Guards the fields below, which libmosquitto's network thread changes in the callbacks while
    // the benchmark's thread reads them. Waits on `changed` use this mutex too.
    std::mutex mutex;
    std::condition_variable changed;
    long long acked = 0;
    bool connected = false;
    std::vector<double> latencies;
    // Off until the paced load begins. The subscription to bench/# also delivers the retained
    // messages that bareLoop left on the broker, and their old time stamps would count as huge
    // latencies.
    bool measure = false;

    explicit Client(int port, bool subscribe)
    {
        // A null client id is allowed only together with a clean session. `this` comes back as
        // `self` in the callbacks, so a Client has to stay at its address for as long as the
        // network thread runs.
        mosq = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Zero means no limit inside the library, which leaves kBacklog as the only bound in
        // bareLoop.
        mosquitto_max_inflight_messages_set(mosq, 0);
        mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1); // as the publisher
        mosquitto_connect_callback_set(mosq, [](mosquitto *m, void *self, int) {
            auto *c = static_cast<Client *>(self);
            std::lock_guard<std::mutex> lock(c->mutex);
            c->connected = true;
            c->changed.notify_all();
            (void)m;
        });
        // For a QoS 1 message libmosquitto calls this once the broker's acknowledgement has
        // arrived, not when the message is sent. That makes sent - acked the number of messages
        // still outstanding.
        mosquitto_publish_callback_set(mosq, [](mosquitto *, void *self, int) {
            auto *c = static_cast<Client *>(self);
            std::lock_guard<std::mutex> lock(c->mutex);
            ++c->acked;
            c->changed.notify_all();
        });
        if (subscribe)
            mosquitto_message_callback_set(mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
                auto *c = static_cast<Client *>(self);
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                const QByteArray p(static_cast<const char *>(m->payload), m->payloadlen);
                const int at = p.indexOf("\"ts\":");
                if (at < 0)
                    return;
                // Skips the five characters of "ts": and reads the 13 digits of a present-day time
                // in milliseconds since the epoch. Text that isn't a number converts to 0 and is
                // dropped by the test below. Sender and subscriber run in this one process, so
                // both times come from the same clock.
                const qint64 sent = p.mid(at + 5, 13).toLongLong();
                std::lock_guard<std::mutex> lock(c->mutex);
                if (c->measure && sent > 0)
                    c->latencies.push_back(static_cast<double>(now - sent));
            });
        // The callbacks are set before this, since the network thread may call them as soon as the
        // loop starts. The connection counts as made only when the broker's answer reaches the
        // connect callback, which is what the wait below is for.
        mosquitto_connect(mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return connected; });
        if (subscribe)
            mosquitto_subscribe(mosq, nullptr, "bench/#", 0);
    }
    ~Client()
    {
        // The order matters: the disconnect lets the network loop end, the unforced stop then
        // joins its thread, and only after that may the handle be freed, as no callback can still
        // be running.
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
        mosquitto_destroy(mosq);
    }
};

// Totals of one run or the sum of several, with cpu in nanoseconds. 100,000 values that took 0.5 s
// of CPU give 5e8 / 1000 / 100,000 = 5 us a value. A run that failed stays all zero, and both
// figures are then 0 instead of a division by zero.
struct Measured {
    double values = 0, seconds = 0;
    long long cpu = 0;
    double rate() const { return seconds > 0 ? values / seconds : 0; }
    double cpuUs() const { return values > 0 ? cpu / 1000.0 / values : 0; }
};

// The bare loop: the same payloads, the same topics, the same bound.
Measured bareLoop(int port, const std::vector<SnapshotPtr> &scans, const QStringList &topics)
{
    // Only the first two scans are encoded, before the clock starts, so the bare loop's time
    // contains no JSON work. The rounds alternate between the two, which needs at least two scans
    // and gives each topic a different payload from the one before.
    std::vector<QByteArray> payloads[2];
    std::vector<QByteArray> topicBytes;
    for (const QString &t : topics)
        topicBytes.push_back(QByteArrayLiteral("bench/bare/") + t.toUtf8());
    for (int k = 0; k < 2; ++k)
        for (const ValueRecord &r : scans[static_cast<size_t>(k)]->values) {
            QByteArray p;
            appendValuePayload(r, p);
            payloads[k].push_back(p);
        }
    Client c(port, false);
    // Taken after the client has connected and the payloads exist; publisherLoop likewise starts
    // its clock only once connected.
    const long long start = monotonicNs(), cpu0 = cpuNs();
    long long sent = 0;
    const int rounds = static_cast<int>(scans.size());
    for (int s = 0; s < rounds; ++s) {
        const std::vector<QByteArray> &ps = payloads[s % 2];
        for (size_t i = 0; i < ps.size(); ++i) {
            {
                std::unique_lock<std::mutex> lock(c.mutex);
                // Blocks until fewer than kBacklog messages are unacknowledged. The inner block
                // frees the mutex before publishing, so the network thread can go on counting
                // acknowledgements meanwhile.
                c.changed.wait(lock, [&] { return sent - c.acked < kBacklog; });
            }
            // QoS 1 brings the acknowledgement that the bound above depends on; the last argument
            // makes the message retained.
            mosquitto_publish(c.mosq, nullptr, topicBytes[i].constData(), ps[i].size(), ps[i].constData(), 1, true);
            ++sent;
        }
    }
    // The time includes the last acknowledgements, with a limit of 60 s. The lock is declared
    // after the client and so is released before the client's destructor joins a network thread
    // that may be waiting for this mutex.
    std::unique_lock<std::mutex> lock(c.mutex);
    c.changed.wait_for(lock, std::chrono::seconds(60), [&] { return c.acked >= sent; });
    Measured m;
    m.values = static_cast<double>(sent);
    m.seconds = (monotonicNs() - start) / 1e9;
    m.cpu = cpuNs() - cpu0;
    return m;
}

// Each stage passes its own prefix under bench/, so their topics don't mix while one subscription
// to bench/# still covers them.
MqttOptions optionsFor(int port, const QString &prefix)
{
    MqttOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.prefix = prefix;
    o.url = QStringLiteral("mqtt://127.0.0.1/") + prefix;
    o.everyMs = 0;
    o.backlog = kBacklog;
    return o;
}

// Tests the condition before the deadline, so one that already holds returns at once without
// sleeping. Otherwise it looks again about every millisecond, which is also how late a caller may
// notice the change.
bool waitFor(const std::function<bool()> &done, int seconds)
{
    const long long end = monotonicNs() + seconds * 1000000000LL;
    while (!done()) {
        if (monotonicNs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The publisher: each scan handed over once the one before is out, so that
// no change is overtaken and both loops publish the same messages.
Measured publisherLoop(int port, const std::vector<ValueRecord> &shape, const std::vector<SnapshotPtr> &scans)
{
    MqttPublisher p(optionsFor(port, QStringLiteral("bench/ours")), shape, {}, [](const QString &) {});
    QString error;
    // Both a failed start and a missing connection after 10 s end here. The empty result has a
    // rate of 0, so the round's ratio becomes 0 as well.
    if (!p.start(error) || !waitFor([&] { return p.counters().connects > 0; }, 10)) {
        std::fprintf(stderr, "publisher: %s\n", qPrintable(error));
        return {};
    }
    const long long start = monotonicNs(), cpu0 = cpuNs();
    for (size_t s = 0; s < scans.size(); ++s) {
        p.take(scans[s]);
        // The counter runs over the whole life of the publisher, so the target grows with the
        // scans: 10,000 after the first, 20,000 after the second. This relies on every value
        // differing from the scan before, as scanOf arranges.
        const qint64 want = static_cast<qint64>((s + 1) * shape.size());
        waitFor([&] { return p.counters().published >= want; }, 60);
    }
    // Waits for the acknowledgements inside the timed span, as bareLoop does, so both rates cover
    // complete deliveries to the broker.
    waitFor([&] { const MqttCounters c = p.counters(); return c.acknowledged >= c.published; }, 60);
    Measured m;
    m.values = static_cast<double>(p.counters().published);
    m.seconds = (monotonicNs() - start) / 1e9;
    m.cpu = cpuNs() - cpu0;
    p.stop(0);
    return m;
}

} // namespace

// Runs the four measurements one after another against one broker and prints the results together
// at the end, with progress on stderr. The order counts: part 3 stops and restarts the broker, and
// part 4 publishes to the restarted one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Writing to a closed pipe or socket would otherwise end the process by default, and part 3
    // takes the broker away on purpose.
    std::signal(SIGPIPE, SIG_IGN);
    std::string sim, poll, driver, mosquittoPath = "mosquitto";
    double seconds = 3, downSeconds = 60;
    // Arguments are read as pairs of name and value. An unknown name is passed over with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--sim") sim = argv[i + 1];
        else if (name == "--poll") poll = argv[i + 1];
        else if (name == "--driver") driver = argv[i + 1];
        else if (name == "--mosquitto") mosquittoPath = argv[i + 1];
        else if (name == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (name == "--down-seconds") downSeconds = std::atof(argv[i + 1]);
        else if (name == "--backlog") kBacklog = std::atoi(argv[i + 1]);
    }
    mosquitto_lib_init();
    Broker broker;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The block closes the probe before the broker
        // starts, which has to bind the same port.
        probe.listen(QHostAddress::LocalHost, 0);
        broker.port = probe.serverPort();
    }
    broker.program = QString::fromStdString(mosquittoPath);
    if (!broker.start()) {
        std::fprintf(stderr, "cannot start %s (scripts/bootstrap installs mosquitto)\n", mosquittoPath.c_str());
        return 1;
    }
    std::fprintf(stderr, "broker: mosquitto on 127.0.0.1:%d\n", broker.port);

    const std::vector<ValueRecord> shape = layout(QString());
    const QStringList topics = topicNames(shape);
    const int scansARound = 10;
    std::vector<SnapshotPtr> scans;
    // Built once and shared by both contenders in all rounds, so making snapshots is in neither
    // time. One round sends 10 * 10,000 = 100,000 values per contender.
    for (int s = 0; s < scansARound; ++s)
        scans.push_back(scanOf(shape, s, QDateTime::currentMSecsSinceEpoch()));

    // 1. Rates, rounds taking turns.
    std::vector<double> ratios;
    Measured bareAll, oursAll;
    for (int round = 0; round < kRounds; ++round) {
        std::fprintf(stderr, "rate, round %d ...\n", round + 1);
        const Measured bare = bareLoop(broker.port, scans, topics);
        const Measured ours = publisherLoop(broker.port, shape, scans);
        ratios.push_back(bare.rate() > 0 ? ours.rate() / bare.rate() : 0);
        // Adds up values, seconds and CPU, so the printed rates are total values over total time,
        // not a mean of the rounds' rates. The ratio, in contrast, is kept for each round and
        // reported as the median.
        for (auto [all, one] : {std::pair<Measured *, const Measured *>{&bareAll, &bare}, {&oursAll, &ours}}) {
            all->values += one->values;
            all->seconds += one->seconds;
            all->cpu += one->cpu;
        }
    }

    // 2. 10,000 variables changing every scan at 10 scans/s.
    std::fprintf(stderr, "10 scans/s of %d changing values for %.0f s ...\n", kVariables, seconds);
    double sustained = 0;
    qint64 overtaken = 0;
    std::vector<double> latencies;
    {
        Client subscriber(broker.port, true);
        MqttPublisher p(optionsFor(broker.port, QStringLiteral("bench/load")), shape, {}, [](const QString &) {});
        QString error;
        p.start(error);
        waitFor([&] { return p.counters().connects > 0; }, 10);
        // Brings the whole state out before measuring, so the first publication of each variable
        // falls outside the counted period.
        p.take(scanOf(shape, 0, QDateTime::currentMSecsSinceEpoch()));
        waitFor([&] { return p.counters().published >= kVariables; }, 30);
        {
            std::lock_guard<std::mutex> lock(subscriber.mutex);
            subscriber.measure = true;
        }
        // The counters already hold the first state, so the results below are differences from
        // these readings.
        const qint64 published0 = p.counters().published, superseded0 = p.counters().superseded;
        const long long start = monotonicNs();
        const int total = static_cast<int>(seconds * 10);
        for (int s = 1; s <= total; ++s) {
            // Due times are counted from the start and not from the previous scan, so a late scan
            // doesn't shift the following ones: scan 3 is due 300 ms after the start whatever
            // happened to scan 2.
            const long long due = start + s * 100000000LL;
            while (monotonicNs() < due)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // The time stamp is read before the 10,000 records are built, so a latency taken from
            // it includes that work.
            p.take(scanOf(shape, s, QDateTime::currentMSecsSinceEpoch()));
        }
        const double elapsed = (monotonicNs() - start) / 1e9;
        sustained = (p.counters().published - published0) / elapsed;
        overtaken = p.counters().superseded - superseded0;
        // Gives values still on their way time to reach the subscriber before the samples are
        // copied. The rate and the overtaken count are already fixed and don't gain from this
        // pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::lock_guard<std::mutex> lock(subscriber.mutex);
        subscriber.measure = false;
        latencies = subscriber.latencies;
        p.stop(1000);
    }

    // 3. Memory while the broker is down, then the way back.
    std::fprintf(stderr, "broker down for %.0f s ...\n", downSeconds);
    long rssStart = 0, rssEnd = 0;
    // Stays -1 in the report if the state isn't out again within 120 s.
    double backSeconds = -1;
    {
        MqttPublisher p(optionsFor(broker.port, QStringLiteral("bench/down")), shape, {}, [](const QString &) {});
        QString error;
        p.start(error);
        // The broker is stopped only after a connection was made, so the publisher loses a working
        // session instead of never having had one.
        waitFor([&] { return p.counters().connects > 0; }, 10);
        broker.stop();
        const long long start = monotonicNs();
        const int total = static_cast<int>(downSeconds * 10);
        for (int s = 1; s <= total; ++s) {
            const long long due = start + s * 100000000LL;
            while (monotonicNs() < due)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            p.take(scanOf(shape, s, QDateTime::currentMSecsSinceEpoch()));
            // Scan 50 comes 5 s into the outage, so the first reading already includes what the
            // publisher takes on at the start of it. An outage shorter than that leaves rssStart
            // at 0, and the ratio is printed as 0.
            if (s == 50)
                rssStart = residentKb();
        }
        rssEnd = residentKb();
        // Read before the broker returns, so that nothing published during the restart is missed.
        // The wait below takes 10,000 further messages, one per variable, as the whole state.
        const qint64 before = p.counters().published;
        broker.start();
        // The broker's own start-up isn't timed, because start() returns only once it accepts
        // connections.
        const long long back = monotonicNs();
        if (waitFor([&] { return p.counters().published >= before + kVariables; }, 120))
            backSeconds = (monotonicNs() - back) / 1e9;
        p.stop(1000);
    }

    // 4. The communication thread's gap, without and with --mqtt.
    std::vector<double> gapsOff, gapsOn;
    // Needs all three programs; without them both gap lists stay empty and the report leaves this
    // section out.
    if (!sim.empty() && !poll.empty() && !driver.empty()) {
        ServerProcess simulator;
        if (simulator.start(sim, {QStringLiteral("--pty")})) {
            PtyRelay relay;
            std::string error;
            if (relay.start(simulator.address, error)) {
                const QStringList device{QStringLiteral("--device"), QString::fromStdString(relay.path()),
                                         QStringLiteral("-b"), QStringLiteral("115200"), QStringLiteral("-P"),
                                         QStringLiteral("none")};
                // The same command line plus the MQTT options, so publishing is the only
                // difference between the two runs of a round.
                const QStringList mqtt = device + QStringList{QStringLiteral("--mqtt"),
                                                              QStringLiteral("mqtt://127.0.0.1:%1/bench/gap").arg(broker.port),
                                                              QStringLiteral("--mqtt-every"), QStringLiteral("1s")};
                for (int round = 0; round < kRounds; ++round) {
                    std::fprintf(stderr, "gap, round %d ...\n", round + 1);
                    for (int on = 0; on < 2; ++on) {
                        // The returned gaps are discarded, so that ones recorded before this run
                        // aren't counted in it.
                        relay.takeGaps();
                        relay.measure(true);
                        pollLoop(poll, driver, on ? mqtt : device, 125, seconds);
                        relay.measure(false);
                        const std::vector<double> g = relay.takeGaps();
                        (on ? gapsOn : gapsOff).insert((on ? gapsOn : gapsOff).end(), g.begin(), g.end());
                    }
                }
                relay.stop();
            } else {
                std::fprintf(stderr, "relay: %s\n", error.c_str());
            }
        }
    }
    broker.stop();

    std::printf("\npublished values per second to one mosquitto on loopback, %d values a scan, QoS 1, backlog %d "
                "(%d rounds of %d scans)\n",
                kVariables, kBacklog, kRounds, scansARound);
    std::printf("  %-34s %12.0f  CPU %6.2f us/value\n", "bare libmosquitto loop", bareAll.rate(), bareAll.cpuUs());
    std::printf("  %-34s %12.0f  CPU %6.2f us/value\n", "qx768-poll's publisher", oursAll.rate(), oursAll.cpuUs());
    std::printf("  %-34s %12.2f  (median of the rounds' ratios; goal >= 0.8)\n", "rate: publisher / bare",
                quantile(ratios, 0.5));
    // Compares the totals over all rounds, unlike the rate ratio above, which is a median.
    std::printf("  %-34s %12.2f\n", "CPU per value: publisher / bare",
                bareAll.cpuUs() > 0 ? oursAll.cpuUs() / bareAll.cpuUs() : 0.0);
    std::printf("\n%d values changing every scan at 10 scans/s for %.0f s\n", kVariables, seconds);
    std::printf("  %-34s %12.0f values/s (of %d offered)\n", "published", sustained, kVariables * 10);
    std::printf("  %-34s %12lld\n", "changes overtaken (not published)", static_cast<long long>(overtaken));
    std::printf("  %-34s %8.0f ms median, %.0f ms p99 (%zu values)\n", "scan's end to subscriber", quantile(latencies, 0.5),
                quantile(latencies, 0.99), latencies.size());
    std::printf("\nbroker down for %.0f s, %d values changing at 10 scans/s\n", downSeconds, kVariables);
    std::printf("  %-34s %8ld kB after 5 s, %ld kB at the end (ratio %.3f)\n", "resident memory", rssStart, rssEnd,
                rssStart > 0 ? static_cast<double>(rssEnd) / rssStart : 0.0);
    std::printf("  %-34s %8.2f s\n", "whole state out again after", backSeconds);
    if (!gapsOn.empty() && !gapsOff.empty()) {
        std::printf("\ngap from reply end to the next request through a pty relay, 125 registers, ms (median / p99)\n");
        // The relay's gaps are in microseconds; dividing by 1000 gives the milliseconds of the
        // heading.
        std::printf("  %-34s %8.3f / %.3f\n", "qx768-poll", quantile(gapsOff, 0.5) / 1000, quantile(gapsOff, 0.99) / 1000);
        std::printf("  %-34s %8.3f / %.3f\n", "qx768-poll --mqtt", quantile(gapsOn, 0.5) / 1000, quantile(gapsOn, 0.99) / 1000);
        std::printf("  %-34s %+8.3f ms (goal: within +0.05 ms)\n", "median difference",
                    (quantile(gapsOn, 0.5) - quantile(gapsOff, 0.5)) / 1000);
    }
    // Comes last because the clients and publishers live in inner scopes or functions and have
    // been destroyed by now.
    mosquitto_lib_cleanup();
    return 0;
}
