// The records a broker, a database or a dashboard gets: quality from the
// verdicts of the blocks, the time the value was read, its words, and the
// health of each station.
#include "northbound/value_record.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace host;

using namespace northbound;

namespace {

Variable tag(const char *line)
{
    Variable v;
    QString error;
    EXPECT_TRUE(parseTagFields(qs(line).split(QLatin1Char(' ')), false, v, error)) << line << ": " << qPrintable(error);
    return v;
}

// Holding registers 1..8 of station 1 (area 7), low byte first per word.
const QByteArray kImage = hex("E8 03 FF FF C0 3F 00 00 01 00 02 00 03 00 04 00");

QByteArray readImage(const Variable &v, int)
{
    const int from = (v.address - 1) * 2;
    return kImage.mid(from, v.elements() * 2);
}

BlockState block(Outcome outcome, qint64 lastGoodMs)
{
    BlockState b;
    b.station = 1;
    b.area = 7;
    b.start = 0;
    b.length = 8;
    b.last.outcome = outcome;
    b.last.exceptionCode = outcome == Outcome::Exception ? 2 : 0;
    b.lastGoodMs = lastGoodMs;
    return b;
}

ValueFeed feedOf(const QList<Variable> &vars)
{
    return ValueFeed(vars, [](int s) { return s < 0 ? 1 : s; }, false, readImage);
}

} // namespace

TEST(ValueRecords, QualityAndTimesFromTheBlocksVerdict)
{
    constexpr qint64 kRead = 1700000000000, kScan = kRead + 2500;
    const struct {
        const char *name;
        Outcome outcome;
        qint64 lastGoodMs;
        bool lineDown;
        Quality quality;
        const char *status;
        bool hasValue;
    } cases[] = {
        {"good", Outcome::Good, kRead, false, Quality::Good, "good", true},
        {"timeout after good", Outcome::Timeout, kRead, false, Quality::Uncertain, "timeout", true},
        {"crc after good", Outcome::CrcError, kRead, false, Quality::Uncertain, "crc_error", true},
        {"demoted after good", Outcome::Demoted, kRead, false, Quality::Uncertain, "demoted", true},
        {"line down after good", Outcome::Good, kRead, true, Quality::Uncertain, "line_down", true},
        {"exception after good", Outcome::Exception, kRead, false, Quality::Bad, "exception", true},
        {"timeout, never good", Outcome::Timeout, 0, false, Quality::Bad, "timeout", false},
    };
    const ValueFeed feed = feedOf({tag("level hr 1 1")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<BlockState> blocks{block(c.outcome, c.lastGoodMs)};
        ScanView view;
        view.number = 4;
        view.timeMs = kScan;
        view.lineDown = c.lineDown;
        view.blocks = &blocks;
        const SnapshotPtr s = feed.build(view);
        ASSERT_EQ(s->values.size(), 1u);
        const ValueRecord &r = s->values.front();
        EXPECT_EQ(r.quality, c.quality);
        EXPECT_EQ(r.status.toStdString(), c.status);
        EXPECT_EQ(r.statusText.isEmpty(), false);
        if (c.hasValue) {
            EXPECT_EQ(r.text.toStdString(), "1000");
            EXPECT_EQ(r.number, 1000);
            EXPECT_EQ(r.sourceMs, kRead);
            EXPECT_EQ(r.ageMs, 2500);
        } else {
            EXPECT_TRUE(r.text.isEmpty());
            EXPECT_TRUE(std::isnan(r.number));
            EXPECT_EQ(r.sourceMs, 0);
            EXPECT_EQ(r.ageMs, -1);
        }
        EXPECT_EQ(r.exceptionCode, c.outcome == Outcome::Exception ? 2 : 0);
    }
}

TEST(ValueRecords, NeverReadWhenNoBlockHoldsIt)
{
    const ValueFeed feed = feedOf({tag("far hr 100 1")});
    const QList<BlockState> blocks{block(Outcome::Good, 1)};
    ScanView view;
    view.blocks = &blocks;
    const ValueRecord r = feed.build(view)->values.front();
    EXPECT_EQ(r.quality, Quality::Bad);
    EXPECT_EQ(r.status.toStdString(), "never_read");
    EXPECT_TRUE(r.text.isEmpty());
}

TEST(ValueRecords, EachValueOfAVariableItsOwnRecordWithItsWords)
{
    const ValueFeed feed = feedOf({tag("pair hr 1 2 i16"), tag("flow hr 3 1 f32"), tag("set hr 5 1 1 hex writable")});
    const QList<BlockState> blocks{block(Outcome::Good, 5)};
    ScanView view;
    view.timeMs = 5;
    view.blocks = &blocks;
    const SnapshotPtr s = feed.build(view);
    const struct {
        const char *name, *modbus, *format, *text;
        double number;
        std::vector<quint16> words;
        bool differ, writable;
    } expected[] = {
        {"pair[1]", "hr:1", "i16", "1000", 1000, {0x03E8}, true, false},
        {"pair[2]", "hr:2", "i16", "-1", -1, {0xFFFF}, true, false},
        {"flow", "hr:3", "f32", "1.5", 1.5, {0x3FC0, 0x0000}, true, false},
        {"set", "hr:5", "hex", "0x0001", 1, {0x0001}, false, true},
    };
    ASSERT_EQ(s->values.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ValueRecord &r = s->values[i];
        const auto &e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(r.name.toStdString(), e.name);
        EXPECT_EQ(r.modbus.toStdString(), e.modbus);
        EXPECT_EQ(r.table.toStdString(), "hr");
        EXPECT_EQ(r.format.toStdString(), e.format);
        EXPECT_EQ(r.text.toStdString(), e.text);
        EXPECT_EQ(r.number, e.number);
        EXPECT_EQ(std::vector<quint16>(r.words.begin(), r.words.end()), e.words);
        EXPECT_EQ(r.wordsDiffer, e.differ);
        EXPECT_EQ(r.writable, e.writable);
        EXPECT_EQ(r.index, static_cast<int>(i));
    }
}

TEST(ValueRecords, StationHealth)
{
    const ValueFeed feed = feedOf({tag("level hr 1 1")});
    const QList<BlockState> blocks{block(Outcome::Good, 5)};
    QMap<int, StationStats> stats;
    stats[1].sent = 10;
    stats[2].sent = 4;
    stats[3].sent = 1;
    QMap<int, StationHealthState> health;
    health[1].lastOutcome = Outcome::Good;
    health[2].lastOutcome = Outcome::Timeout;
    health[2].lastFailure.outcome = Outcome::Timeout;
    health[2].lastFailureMs = 77;
    health[2].demotedUntilMs = 9000;
    health[3].lastOutcome = Outcome::Good;
    health[3].lastFailure.outcome = Outcome::Exception;
    health[3].lastFailure.exceptionCode = 2;
    health[3].lastFailureMs = 55;
    ScanView view;
    view.blocks = &blocks;
    view.stats = &stats;
    view.health = &health;
    const SnapshotPtr s = feed.build(view);
    ASSERT_EQ(s->stations.size(), 3u);
    EXPECT_TRUE(s->stations[0].good);
    EXPECT_TRUE(s->stations[0].lastError.isEmpty());
    EXPECT_EQ(s->stations[0].stats.sent, 10);
    EXPECT_FALSE(s->stations[1].good);
    EXPECT_EQ(s->stations[1].demotedUntilMs, 9000);
    EXPECT_EQ(s->stations[1].lastError.toStdString(), "timeout");
    EXPECT_EQ(s->stations[1].lastErrorMs, 77);
    // Good again since its last failure, which stays said.
    EXPECT_TRUE(s->stations[2].good);
    EXPECT_EQ(s->stations[2].lastError.toStdString(), "exception 2 (illegal data address)");

    // The line down: no station is good.
    view.lineDown = true;
    EXPECT_FALSE(feed.build(view)->stations[0].good);
}

TEST(ValueRecords, SinksShareOneSnapshotAndTheLatestIsKept)
{
    ValueFeed feed = feedOf({tag("level hr 1 1")});
    LatestSnapshot a, b;
    EXPECT_FALSE(feed.active());
    EXPECT_EQ(a.latest(), nullptr);
    feed.addSink(&a);
    feed.addSink(&b);
    const QList<BlockState> blocks{block(Outcome::Good, 5)};
    ScanView view;
    view.blocks = &blocks;
    for (int n = 1; n <= 2; ++n) {
        view.number = n;
        feed.scan(view);
    }
    ASSERT_NE(a.latest(), nullptr);
    EXPECT_EQ(a.latest(), b.latest());
    EXPECT_EQ(a.latest()->scan, 2);
}
