// The HTTP face's pure parts: --http's address, the write token, the trend
// store's ring, and /metrics as Prometheus' own checker reads it.
#include "cli/http_options.h"
#include "web/metrics.h"
#include "web/trend_store.h"

#include "support/hex.h"

#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cmath>

using namespace host;

namespace {

// Feeds the address parser, the token comparison, the trend ring and the metrics writer fixed
// input and compares what comes back with values worked out by hand. The tests share no state:
// each builds its own store or snapshot, and time enters only as millisecond arguments, so no
// result depends on the clock. Both Metrics tests write out the snapshot that sampleSnapshot
// builds; the first looks for exact lines, the second pipes the whole text through promtool, which
// must be installed.
TEST(HttpAddress, TakesAddressesAndRefusesTheRest)
{
    // A port alone, with or without the colon, binds to loopback; being reachable from outside
    // takes an explicit address such as 0.0.0.0. The port must lie in 1..65535.
    const struct {
        const char *typed;
        const char *address; // null: refused
        int port;
    } cases[] = {
        {"8080", "127.0.0.1", 8080},
        {":8080", "127.0.0.1", 8080},
        {"0.0.0.0:80", "0.0.0.0", 80},
        {"localhost:9", "127.0.0.1", 9},
        {"[::1]:8080", "::1", 8080},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"example.com:80", nullptr, 0}, // a name would be looked up: only addresses
        {"::1:8080", nullptr, 0},       // IPv6 without brackets is ambiguous
        {"300.1.1.1:80", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto &c : cases) {
        HttpOptions h;
        QString error;
        const bool ok = parseHttpAddress(qs(c.typed), h, error);
        EXPECT_EQ(ok, c.address != nullptr) << c.typed << ": " << qPrintable(error);
        // EXPECT_EQ does not stop the test, so the null check keeps qs from getting a null pointer
        // when a row that should be refused is accepted.
        if (ok && c.address != nullptr) {
            EXPECT_EQ(h.address, qs(c.address)) << c.typed;
            EXPECT_EQ(h.port, c.port) << c.typed;
        } else {
            // A refusal must also explain itself: the message starts with the option and an
            // opening quote.
            EXPECT_TRUE(error.startsWith(qs("--http: '"))) << qPrintable(error);
        }
    }
}

TEST(WriteToken, MatchesOnlyTheSameBytes)
{
    // 32 bytes long, so replace(31, 1, ...) below changes exactly the last byte.
    const QByteArray token = "0123456789abcdef0123456789abcdef";
    const struct {
        const char *name;
        QByteArray expected, given;
        bool match;
    } cases[] = {
        {"same", token, token, true},
        {"last byte differs", token, QByteArray(token).replace(31, 1, "0"), false},
        {"first byte differs", token, QByteArray(token).replace(0, 1, "1"), false},
        {"a prefix", token, token.left(16), false},
        {"longer", token, token + "0", false},
        {"empty given", token, QByteArray(), false},
        {"no token at all", QByteArray(), QByteArray(), false},
    };
    // The last row is the rule that matters most: two empty arrays are equal bytes, yet must not
    // match, so a server without a token accepts no write.
    for (const auto &c : cases)
        EXPECT_EQ(tokenMatches(c.expected, c.given), c.match) << c.name;
}

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void. A failed read is
// therefore reported, but the caller still gets a vector, possibly an empty one.
std::vector<float> trendOf(const TrendStore &store, int series)
{
    TrendStore::Series s;
    EXPECT_TRUE(store.read(series, s));
    return s.values;
}

TEST(TrendStore, KeepsTheLastMinutesOnePointAStep)
{
    // 1 minute at the 1 s step: 60 points a series.
    TrendStore store(1, 200);
    // The scan period is 200 ms, but the step does not go below one second, so a minute takes 60
    // points and not 300.
    EXPECT_EQ(store.stepMs(), 1000);
    EXPECT_EQ(store.points(), 60);
    store.resize(2);
    // Two series of 60 floats are accounted for as soon as the store is resized, before a point is
    // added.
    EXPECT_EQ(store.bytes(), 2u * 60u * sizeof(float));
    TrendStore::Series none;
    EXPECT_FALSE(store.read(0, none)) << "nothing before the first point";

    // A whole number of seconds, so t0 opens a step and t0 + 400 still falls into it.
    const qint64 t0 = 1'700'000'000'000;
    store.add(t0, {1, 10});
    store.add(t0 + 400, {2, NAN}); // the same step: the last scan's value stays
    store.add(t0 + 1000, {3, 30});
    store.add(t0 + 4000, {4, 40}); // steps 2 and 3 had no scan: gaps
    // The newest step is at index 59. That is t0 + 4000, so t0 + 1000 is at 56 and t0 at 55.
    std::vector<float> a = trendOf(store, 0);
    ASSERT_EQ(a.size(), 60u);
    EXPECT_EQ(a[55], 2);
    EXPECT_EQ(a[56], 3);
    EXPECT_TRUE(std::isnan(a[57]) && std::isnan(a[58]));
    EXPECT_EQ(a[59], 4);
    EXPECT_TRUE(std::isnan(a[0])) << "before the first point";
    // Series 1 got 10 and then NAN within this step; the later NAN replaces the good value and is
    // not skipped.
    EXPECT_TRUE(std::isnan(trendOf(store, 1)[55])) << "a step whose last scan was not good";
    TrendStore::Series s;
    ASSERT_TRUE(store.read(1, s));
    // firstMs is the time of the oldest point, so 59 steps on comes the newest one, rounded down
    // to a whole step.
    EXPECT_EQ(s.firstMs + 59 * s.stepMs, (t0 + 4000) / 1000 * 1000);

    // A clock set back writes into the newest step, never into the past.
    store.add(t0 - 10000, {5, 50});
    // The 5 replaces the 4 added at t0 + 4000, though its own time is ten seconds before t0.
    EXPECT_EQ(trendOf(store, 0)[59], 5);

    // Past the ring: what is older than a minute is gone, and a jump longer
    // than the ring leaves only the new point.
    store.add(t0 + 4000 + 120000, {6, 60});
    // The jump is 120 steps in a ring of 60, so every older slot has to be blanked; a slot left
    // alone would show an old value as a recent one.
    a = trendOf(store, 0);
    EXPECT_EQ(a[59], 6);
    for (int k = 0; k < 59; ++k)
        EXPECT_TRUE(std::isnan(a[static_cast<size_t>(k)])) << k;
    // resize(2) keeps series 0 and 1, so 2 is the first index out of range.
    EXPECT_FALSE(store.read(2, s)) << "a series not kept";
    EXPECT_EQ(store.bytes(), 2u * 60u * sizeof(float)) << "memory stays as sized";
}

TEST(TrendStore, StepFollowsASlowScan)
{
    // A scan slower than one second sets the step itself: 10 minutes are 600 s, and 600 / 5 gives
    // 120 points.
    TrendStore store(10, 5000);
    EXPECT_EQ(store.stepMs(), 5000);
    EXPECT_EQ(store.points(), 120);
}

// The counters agree with each other, and a change to one needs the others changed too: 6 good and
// 3 exceptions make 9 received, 1 timeout makes 10 sent, the exception codes add up to 3 and the
// reply buckets 4 + 3 + 2 to 9.
northbound::ValueSnapshot sampleSnapshot()
{
    northbound::ValueSnapshot s;
    s.scan = 42;
    s.timeMs = 1'700'000'000'000;
    s.scanMs = 37;
    northbound::StationHealth h;
    h.station = 3;
    h.stats.sent = 10;
    h.stats.received = 9;
    h.stats.good = 6;
    h.stats.timeouts = 1;
    h.stats.exceptions = 3;
    h.stats.exceptionCodes[2] = 2;
    h.stats.exceptionCodes[0] = 1; // a code past the table
    h.stats.giveUps = 2;
    h.stats.retries = 2;
    h.stats.replyBuckets[0] = 4;  // <= 5 ms
    h.stats.replyBuckets[3] = 3;  // <= 50 ms
    h.stats.replyBuckets[10] = 2; // past 5 s
    h.stats.replyUsSum = 12'345'678;
    // One second after the snapshot's time, so a writer given that time as now reports the station
    // as demoted.
    h.demotedUntilMs = s.timeMs + 1000;
    s.stations.push_back(h);
    northbound::ValueRecord good;
    good.name = qs("tank \"A\"\\1\nB"); // every character a label value escapes
    good.station = 3;
    good.table = qs("hr");
    good.modbus = qs("hr:101");
    good.text = qs("21.5");
    good.number = 21.5;
    good.quality = northbound::Quality::Good;
    good.sourceMs = s.timeMs - 1500;
    northbound::ValueRecord refused = good;
    refused.name = qs("refused");
    refused.modbus = qs("hr:23040");
    refused.text.clear();
    // NAN together with a source time of 0 stands for a value never read; it gets a quality line,
    // but no value and no age.
    refused.number = NAN;
    refused.quality = northbound::Quality::Bad;
    refused.sourceMs = 0;
    northbound::ValueRecord scaled = good;
    scaled.name = qs("supply");
    scaled.modbus = qs("hr:1");
    scaled.fromMap = true;
    scaled.unit = QString::fromUtf8("\u00b0C");
    northbound::ValueRecord unitless = scaled;
    unitless.name = qs("count");
    unitless.modbus = qs("hr:2");
    unitless.unit.clear();
    s.values = {good, refused, scaled, unitless};
    return s;
}

TEST(Metrics, ExposesCountersHistogramAndValues)
{
    const northbound::ValueSnapshot s = sampleSnapshot();
    QByteArray text;
    // Passing the snapshot's own time as now fixes the ages: the source time lies 1500 ms before
    // it, which gives 1.5.
    writeMetrics(&s, "9.8.7", s.timeMs, text);
    const QString t = QString::fromUtf8(text);
    // Each line ends in \n so that the number is matched whole; without it an expected 4 would
    // also be found in 42.
    for (const char *line : {
             "qx768_poll_up 1\n",
             "qx768_poll_build_info{version=\"9.8.7\"} 1\n",
             "qx768_poll_scans_total 42\n",
             "qx768_poll_scan_duration_seconds 0.037\n",
             "qx768_poll_requests_total{station=\"3\"} 10\n",
             "qx768_poll_replies_total{station=\"3\",outcome=\"good\"} 6\n",
             "qx768_poll_replies_total{station=\"3\",outcome=\"timeout\"} 1\n",
             "qx768_poll_replies_total{station=\"3\",outcome=\"exception\"} 3\n",
             "qx768_poll_exceptions_total{station=\"3\",code=\"2\"} 2\n",
             "qx768_poll_exceptions_total{station=\"3\",code=\"other\"} 1\n",
             "qx768_poll_given_up_total{station=\"3\"} 2\n",
             "qx768_poll_station_demoted{station=\"3\"} 1\n",
             // Cumulative buckets: 4, then 4 + 3, and all 9 at +Inf.
             "qx768_poll_reply_duration_seconds_bucket{station=\"3\",le=\"0.005\"} 4\n",
             "qx768_poll_reply_duration_seconds_bucket{station=\"3\",le=\"0.025\"} 4\n",
             "qx768_poll_reply_duration_seconds_bucket{station=\"3\",le=\"0.05\"} 7\n",
             "qx768_poll_reply_duration_seconds_bucket{station=\"3\",le=\"5\"} 7\n",
             "qx768_poll_reply_duration_seconds_bucket{station=\"3\",le=\"+Inf\"} 9\n",
             "qx768_poll_reply_duration_seconds_sum{station=\"3\"} 12.345678\n",
             "qx768_poll_reply_duration_seconds_count{station=\"3\"} 9\n",
             "qx768_poll_value{name=\"tank \\\"A\\\"\\\\1\\nB\",station=\"3\",table=\"hr\",address=\"101\"} 21.5\n",
             "qx768_poll_value_quality{name=\"refused\",station=\"3\",table=\"hr\",address=\"23040\"} 0\n",
             "qx768_poll_value_age_seconds{name=\"tank \\\"A\\\"\\\\1\\nB\",station=\"3\",table=\"hr\",address=\"101\"} 1.5\n",
             // A map's value names its unit; one without a unit gets no label.
             "qx768_poll_value{name=\"supply\",station=\"3\",table=\"hr\",address=\"1\",unit=\"\u00b0C\"} 21.5\n",
             "qx768_poll_value{name=\"count\",station=\"3\",table=\"hr\",address=\"2\"} 21.5\n",
         })
        EXPECT_TRUE(t.contains(QString::fromUtf8(line))) << line;
    EXPECT_FALSE(t.contains(qs("qx768_poll_value{name=\"refused\""))) << "a value never read has no sample";
    EXPECT_FALSE(t.contains(qs("qx768_poll_value_age_seconds{name=\"refused\"")));

    // The labels a server keeps from the first scan give the same text;
    // a list that does not fit the values is not used.
    std::vector<QByteArray> labels;
    // Labels are matched to values by position, so they are built in the order of s.values.
    for (const northbound::ValueRecord &v : s.values)
        labels.push_back(valueLabels(v));
    QByteArray kept;
    writeMetrics(&s, "9.8.7", s.timeMs, kept, &labels);
    EXPECT_EQ(kept, text);
    // Three labels now face four values; the writer must build its own rather than use a short
    // list.
    labels.pop_back();
    writeMetrics(&s, "9.8.7", s.timeMs, kept, &labels);
    EXPECT_EQ(kept, text);

    // Before the first scan: only the poller's own.
    writeMetrics(nullptr, "9.8.7", 0, text);
    // text still held the full output before this call, so a count of 2 also shows that the writer
    // replaces the buffer and does not append to it.
    EXPECT_EQ(text.count("# TYPE "), 2) << text.constData(); // up and build info
}

// Prometheus' own checker of the exposition format and its naming rules.
TEST(Metrics, PassPromtool)
{
    const northbound::ValueSnapshot s = sampleSnapshot();
    QByteArray text;
    writeMetrics(&s, "1.0.0", s.timeMs, text);
    QProcess promtool;
    promtool.start(qs("promtool"), {qs("check"), qs("metrics")});
    ASSERT_TRUE(promtool.waitForStarted(10000)) << "promtool is missing (scripts/bootstrap installs prometheus)";
    promtool.write(text);
    // promtool reads its input to the end; with the channel left open it would go on waiting and
    // waitForFinished would time out.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardOutput().constData()
                                      << promtool.readAllStandardError().constData();
    // The message of the check above is only evaluated when that check fails, so after a success
    // standard output is still unread here.
    EXPECT_EQ(promtool.readAllStandardOutput().trimmed(), QByteArray()) << "no lint warnings";
}

} // namespace
