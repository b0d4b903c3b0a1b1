// The poller's parts against the real driver, loaded as the host loads it
// (fresh for each test), and a scripted line: the exchange step, late
// replies, the exact-read fallback, demotion as the loop sees it, and
// reconnecting. Time is the tests' own: nothing here waits.
#include "session/poller.h"

#include "support/frames.h"
#include "support/hex.h"
#include "support/host_records.h"
#include "support/scripted_line.h"
#include "support/test_settings.h"

#include <QLibrary>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace host;
using Act = ScriptedLine::Act;

namespace {

constexpr int kCoils = 1;     // area 1: coils from Modbus address 0
constexpr int kRegisters = 7; // area 7: holding registers from Modbus address 0

// The driver library, loaded for one test and unloaded after it, so that
// its one driver object starts empty each time.
class FreshDriver {
public:
    FreshDriver() : library(QStringLiteral(QX768_LIBRARY_PATH))
    {
        if (!library.load()) {
            error = library.errorString().toStdString();
            return;
        }
        const char *missing = resolveOstrelQx768Api(api, [this](const char *name) { return library.resolve(name); });
        if (missing != nullptr)
            error = std::string("missing export ") + missing;
    }
    ~FreshDriver() { library.unload(); }
    FreshDriver(const FreshDriver &) = delete;
    FreshDriver &operator=(const FreshDriver &) = delete;

    OstrelQx768Api api{};
    std::string error;

private:
    QLibrary library;
};

// Time that passes only when the poller waits; each wait is kept.
struct TestClock {
    qint64 nowMs = 0;
    std::vector<int> pauses;
    PollClock clock()
    {
        PollClock c;
        c.monotonicMs = [this] { return nowMs; };
        c.epochMs = [this] { return 1767225600000LL + nowMs; };
        c.pause = [this](const std::atomic<bool> &stop, int ms) {
            pauses.push_back(ms);
            nowMs += ms;
            return !stop.load();
        };
        return c;
    }
};

Say collect(QStringList &into)
{
    return [&into](const QByteArray &line) { into << QString::fromLocal8Bit(line); };
}

QString joined(const QStringList &lines)
{
    return lines.join(QString());
}

// A variable's values in the driver's image, as the host reads them back.
QByteArray imageOf(OstrelQx768Api &api, const ReadVarInfo &v)
{
    QByteArray bytes;
    api.GetRegisterData(0, v.areaType, &v.addressText, v.station, &bytes, v.count);
    return bytes;
}

// The slave's values of a variable, as the driver hands values out: one
// byte per bit, two per word low byte first.
QByteArray slaveValues(const ReadVarInfo &v)
{
    const int first = v.addressText.toInt() - 1;
    QByteArray out;
    for (int i = 0; i < v.count; ++i) {
        const int a = first + i;
        if (v.areaType == kCoils)
            out.append(static_cast<char>(a % 3 == 0 ? 1 : 0));
        else
            out.append(static_cast<char>(a & 0xFF)).append(static_cast<char>(0x10 + (a >> 8)));
    }
    return out;
}

// The poller over a scripted line and the driver: the host's settings made
// as qx768-poll makes them from its options.
class PollerTest : public ::testing::Test {
protected:
    // False when the driver cannot be loaded.
    bool configure(const QList<ReadVarInfo> &variables, ScriptedLine::Script script = {}, int retries = 2)
    {
        // The old library goes first, so that the new load starts afresh.
        poller.reset();
        driver.reset();
        driver = std::make_unique<FreshDriver>();
        if (!driver->error.empty()) {
            ADD_FAILURE() << driver->error << ": " << QX768_LIBRARY_PATH;
            return false;
        }
        events.blocks.clear();
        events.stations.clear();
        events.health.clear();
        events.lineDown = false;
        said.clear();
        time = TestClock();
        vars = variables;
        info = testSettings();
        info.retryLimit = retries;
        QSet<int> stations;
        for (const ReadVarInfo &v : vars)
            stations.insert(v.station);
        info.multiStation = stations.size() > 1 ? 1 : 0;
        api().SetComInfo(&info);
        line = std::make_unique<ScriptedLine>(slave, std::move(script));
        QVector<ExactRequest> spans;
        for (const ReadVarInfo &v : vars)
            spans.append({v.station, v.areaType, v.addressText.toInt() - 1, v.count});
        settings = PollSettings();
        settings.exact = ExactReads(spans, false, info.maxBlockLength);
        settings.variables = [this] { return vars; };
        settings.blocks = api().ReCreatReadVarList(&vars);
        settings.retries = retries;
        settings.intervalMs = 1000;
        settings.driverSettings = &info;
        settings.severalStations = stations.size() > 1;
        settings.mergeBlockLength = stations.size() > 1 ? info.maxBlockLength : 0;
        settings.responseTimeoutMs = 100;
        return true;
    }

    // Runs the poller (the same one after the first call) for a full scan.
    void poll()
    {
        if (!poller) {
            settings.scanLimit = 1;
            poller = std::make_unique<Poller>(api(), *line, settings, events, nullptr, nullptr, time.clock(),
                                              collect(said));
        }
        std::atomic<bool> stop{false};
        poller->run(stop);
    }

    const BlockState *block(int area, int start, bool exact) const
    {
        for (const BlockState &b : events.blocks)
            if (b.area == area && b.start == start && b.exact == exact)
                return &b;
        return nullptr;
    }

    int timesWritten(const QByteArray &frame) const
    {
        return static_cast<int>(std::count(line->written.begin(), line->written.end(), frame));
    }

    OstrelQx768Api &api() { return driver->api; }

    std::unique_ptr<FreshDriver> driver;
    ComInfo info{};
    ScriptedSlave slave;
    std::unique_ptr<ScriptedLine> line;
    TestClock time;
    QStringList said;
    QList<ReadVarInfo> vars;
    PollSettings settings;
    PollEvents events;
    std::unique_ptr<Poller> poller;
};

} // namespace

// One of the driver's frames through the step, and what the step makes of
// its reply with the driver's result code.
TEST_F(PollerTest, TheExchangeStepJudgesByTheDriversResult)
{
    const struct {
        const char *name;
        Act act;
        int refuseWith;      // the slave refuses every read so
        bool exactWouldTake; // the block's variables may be read exactly
        bool demoted;
        Outcome outcome;
        bool written, givenUp, retry;
    } cases[] = {
        {"good", Act::Answer, 0, true, false, Outcome::Good, true, false, false},
        {"no reply: sent again", Act::Silent, 0, true, false, Outcome::Timeout, true, false, true},
        {"exception 2 on a block the exact reads take: given up at once", Act::Answer, 2, true, false,
         Outcome::Exception, true, true, false},
        {"exception 2 on a block read exactly already: retried", Act::Answer, 2, false, false, Outcome::Exception,
         true, false, true},
        {"exception 4 is no refusal: retried", Act::Answer, 4, true, false, Outcome::Exception, true, false,
         true},
        // The driver's own retries of it are answered so too, at once.
        {"demoted: not sent, answered as no reply", Act::Answer, 0, true, true, Outcome::Demoted, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        slave.refuseAllWith = c.refuseWith;
        ASSERT_TRUE(configure({var(kRegisters, 1, 4)}, [&](int, const QByteArray &) { return c.act; }));
        TestClock clock;
        Demotions demotions({1, true, 1000, 30000}, clock.clock().demotionClock());
        if (c.demoted) {
            demotions.note(1, Outcome::Timeout, true);
            ASSERT_TRUE(demotions.isDemoted(1));
        }
        const QVector<ExactRequest> spans{{1, kRegisters, 0, 4}};
        ReadPlan plan(api(), {settings.blocks, ExactReads(spans, !c.exactWouldTake, 10), settings.variables, 0, false});
        QStringList trace;
        FrameLog log(true, nullptr, collect(trace));
        ExchangeStep step(api(), *line, demotions, plan, log, {false, &info, 2});
        const PendingFrame *frame = api().ComCommunication();
        ASSERT_NE(frame, nullptr);
        const DriverExchange x = step.driverFrame(*frame);
        EXPECT_EQ(x.verdict.outcome, c.outcome) << verdictText(x.verdict).toStdString();
        EXPECT_EQ(line->written.size(), c.written ? 1u : 0u);
        EXPECT_EQ(x.givenUp, c.givenUp);
        EXPECT_EQ(x.retry, c.retry);
        EXPECT_EQ(x.result.queueKind, QueueKindCyclic);
        // The retry limit the driver reads is the host's again after a
        // block was given up at once.
        EXPECT_EQ(info.retryLimit, 2);
        if (c.outcome == Outcome::Good)
            EXPECT_EQ(imageOf(api(), vars.at(0)), slaveValues(vars.at(0)));
        else
            EXPECT_EQ(imageOf(api(), vars.at(0)), QByteArray(8, '\0'));
        EXPECT_TRUE(joined(trace).contains(c.written ? QStringLiteral(" tx 01 03 00 00 00 04 ")
                                                     : QStringLiteral("not sent: station 1 demoted")))
            << joined(trace).toStdString();
    }
}

// A reply that comes after its request timed out is dropped as late and
// counted, never taken for the reply of the frame that waits then (whose
// reply looks alike but for its values), and its block is not shown good
// until a reply of its own comes.
TEST_F(PollerTest, ALateReplyIsDroppedCountedAndNeverShownGood)
{
    // Two blocks of four registers, the same shape: 1..4 and 301..304.
    const QList<ReadVarInfo> variables{var(kRegisters, 1, 4), var(kRegisters, 301, 4)};
    const struct {
        const char *name;
        int retries;
        std::vector<int> late; // frames (from 0) answered while the next one waits
        Outcome first, second; // the blocks after one scan
        qint64 lateReplies;    // after two
    } cases[] = {
        {"given up: the reply comes while the next block waits", 0, {0}, Outcome::Timeout, Outcome::Good, 1},
        {"the reply comes while its own retry waits", 2, {0}, Outcome::Good, Outcome::Good, 1},
        {"both given up: the second's comes in the next scan", 0, {0, 2}, Outcome::Timeout, Outcome::Timeout, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(configure(variables,
                              [&](int index, const QByteArray &) {
                                  return std::find(c.late.begin(), c.late.end(), index) != c.late.end() ? Act::Late
                                                                                                         : Act::Answer;
                              },
                              c.retries));
        poll();
        const Outcome outcomes[] = {c.first, c.second};
        for (int k = 0; k < 2; ++k) {
            const BlockState *b = block(kRegisters, k == 0 ? 0 : 300, false);
            ASSERT_TRUE(b != nullptr);
            EXPECT_EQ(b->last.outcome, outcomes[k]) << k;
            // What the image holds is the slave's own for the address: a
            // block not read yet has nothing.
            EXPECT_EQ(imageOf(api(), variables.at(k)),
                      outcomes[k] == Outcome::Good ? slaveValues(variables.at(k)) : QByteArray(8, '\0'))
                << k;
        }
        poll();
        EXPECT_EQ(events.stations.value(1).lateReplies, c.lateReplies);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(block(kRegisters, k == 0 ? 0 : 300, false)->last.outcome, Outcome::Good) << k;
            EXPECT_EQ(imageOf(api(), variables.at(k)), slaveValues(variables.at(k))) << k;
        }
    }
}

// A block refused with exception 2 or 3 is given up at once, its variables
// are read exactly from then on with the right values, and the rest of the
// list stays the driver's; another exception is no refusal.
TEST_F(PollerTest, ARefusedBlocksVariablesAreReadExactly)
{
    const struct {
        const char *name;
        int coils, hole, refuseAllWith;
        QList<ReadVarInfo> variables;
        QByteArray block;           // the driver's frame for the refused block
        int blockFrames;            // how often it went out in two scans
        std::vector<int> exactly;   // the variables read exactly then
        const char *note;
    } cases[] = {
        {"coils past the table's end: exception 2", 10, -1, 0, {var(kCoils, 1, 3), var(kCoils, 9, 2)},
         withCrc("01 01 00 00 00 10"), 1, {0, 1},
         "station 1 refused the block of 16 bits from area 1 address 1 (exception 2 (illegal data address)): "
         "reading var@1, var@9 exactly as typed from now on"},
        {"registers over a hole: exception 3, the other block stays cyclic", 2048, 2, 0,
         {var(kRegisters, 1, 2), var(kRegisters, 4, 2), var(kRegisters, 301, 4)}, withCrc("01 03 00 00 00 05"), 1,
         {0, 1}, "station 1 refused the block of 5 words from area 7 address 1 (exception 3 (illegal data value)): "
                 "reading var@1, var@4 exactly as typed from now on"},
        {"exception 4 is the slave's failure, not a refusal", 2048, -1, 4, {var(kRegisters, 1, 2)},
         withCrc("01 03 00 00 00 02"), 6, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        slave.coils = c.coils;
        slave.hole = c.hole;
        slave.refuseAllWith = c.refuseAllWith;
        ASSERT_TRUE(configure(c.variables));
        poll();
        poll();
        EXPECT_EQ(timesWritten(c.block), c.blockFrames);
        for (int k = 0; k < c.variables.size(); ++k) {
            const ReadVarInfo &v = c.variables.at(k);
            const int start = v.addressText.toInt() - 1;
            const bool exact = std::find(c.exactly.begin(), c.exactly.end(), k) != c.exactly.end();
            SCOPED_TRACE(v.hostText.toStdString());
            if (exact) {
                const BlockState *b = block(v.areaType, start, true);
                ASSERT_TRUE(b != nullptr);
                EXPECT_EQ(b->length, v.count);
                EXPECT_EQ(b->last.outcome, Outcome::Good) << verdictText(b->last).toStdString();
                EXPECT_EQ(b->values, slaveValues(v));
                // Each went out as its own read, twice.
                EXPECT_EQ(timesWritten(exactReadFrame({1, v.areaType, start, v.count})), 2);
            } else if (c.refuseAllWith == 0) {
                EXPECT_EQ(imageOf(api(), v), slaveValues(v));
            }
        }
        // The refused block's own entry is gone with the list it was of.
        EXPECT_EQ(block(c.variables.at(0).areaType, 0, false) != nullptr, c.exactly.empty());
        if (c.note != nullptr)
            EXPECT_TRUE(joined(said).contains(QString::fromLatin1(c.note))) << joined(said).toStdString();
        else
            EXPECT_FALSE(joined(said).contains(QStringLiteral("refused"))) << joined(said).toStdString();
    }
}

// With several stations a dead one is not waited for: after two give-ups
// its frames are answered at once without going out, until a probe after
// the back-off (1 s, then twice as long each failed probe); one good probe
// brings it back. The frames to the dead station in each scan, 100 ms apart.
TEST_F(PollerTest, ADeadStationIsDemotedAndProbedAsTheBackOffDoubles)
{
    const struct {
        const char *name;
        qint64 backAtMs; // the station answers from then on; -1: never
        const char *framesPerScan;
    } cases[] = {
        {"stays dead", -1, "3 3 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1"},
        {"back before its first probe", 500, "3 3 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        slave.stations = {1};
        ASSERT_TRUE(configure({var(kRegisters, 1, 4, 1), var(kRegisters, 1, 4, 2)}));
        QStringList frames;
        for (int scan = 0; scan < 32; ++scan) {
            if (c.backAtMs >= 0 && time.nowMs >= c.backAtMs)
                slave.stations = {1, 2};
            const size_t before = line->written.size();
            poll();
            frames << QString::number(std::count_if(line->written.begin() + static_cast<long>(before),
                                                    line->written.end(),
                                                    [](const QByteArray &f) { return f.at(0) == 2; }));
            // The live station is read each scan whatever the other does.
            EXPECT_EQ(block(kRegisters, 0, false)->last.outcome, Outcome::Good);
            time.nowMs += 100;
        }
        EXPECT_EQ(frames.join(QLatin1Char(' ')).toStdString(), c.framesPerScan);
        const int demotions = static_cast<int>(said.filter(QStringLiteral("station 2 demoted until")).size());
        EXPECT_EQ(demotions, c.backAtMs < 0 ? 3 : 1) << joined(said).toStdString();
        EXPECT_EQ(events.health.value(2).demotedUntilMs != 0, c.backAtMs < 0);
    }
}

namespace {

// A connection that the peer closes after `dropAt` frames (-1: never).
ScriptedLine::Script dropAt(int index)
{
    return [index](int i, const QByteArray &) { return i == index ? Act::Drop : Act::Answer; };
}

} // namespace

// A lost line is closed and opened again after 250 ms, each failed try
// doubling the wait up to 5 s, until it opens or the poller is stopped.
TEST_F(PollerTest, ReconnectBacksOffUntilTheLineOpens)
{
    const struct {
        const char *name;
        bool enabled;
        int refusals;    // opens that fail first
        int stopAfter;   // stop while the n-th wait runs (0: never)
        bool back;
        std::vector<int> waits;
        int opens;
    } cases[] = {
        {"opens at the first try", true, 0, 0, true, {250}, 1},
        {"three refusals: the wait doubles", true, 3, 0, true, {250, 500, 1000, 2000}, 4},
        {"never more than five seconds", true, 6, 0, true, {250, 500, 1000, 2000, 4000, 5000, 5000}, 7},
        {"stopped while it waits", true, 100, 3, false, {250, 500, 1000}, 2},
        {"reconnecting off: the poll ends", false, 0, 0, false, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(configure({var(kRegisters, 1, 4)}));
        line->opensToFail = c.refusals;
        const int opensBefore = line->opens;
        TestClock clock;
        std::atomic<bool> stop{false};
        PollClock k = clock.clock();
        const auto pause = k.pause;
        k.pause = [&](const std::atomic<bool> &s, int ms) {
            if (c.stopAfter > 0 && static_cast<int>(clock.pauses.size()) + 1 >= c.stopAfter)
                stop = true;
            return pause(s, ms);
        };
        QStringList messages;
        const Say say = collect(messages);
        FrameLog log(false, nullptr, say);
        Reconnect reconnect(*line, log, k, say, c.enabled);
        int downs = 0, stillDowns = 0;
        const bool back =
            reconnect.run(stop, QStringLiteral("the peer closed the connection"),
                          {[&](qint64 sinceMs) {
                               ++downs;
                               EXPECT_EQ(sinceMs, 1767225600000LL);
                           },
                           [&] { ++stillDowns; }});
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(clock.pauses, c.waits);
        EXPECT_EQ(downs, 1);
        EXPECT_EQ(line->opens - opensBefore, c.opens);
        EXPECT_EQ(stillDowns, line->opens - opensBefore - (back ? 1 : 0));
        EXPECT_TRUE(messages.value(0).startsWith(QStringLiteral("qx768-poll: line scripted lost: the peer closed the connection")))
            << joined(messages).toStdString();
        EXPECT_EQ(joined(messages).contains(QStringLiteral("connection refused; next try in 500 ms\n")), c.refusals > 0);
        EXPECT_EQ(joined(messages).contains(QStringLiteral("line scripted back after")), back);
    }
}

// Through the loop: the block the drop cut short is not shown good, the
// line is opened again and polling goes on; without reconnecting the poll
// ends with the line down.
TEST_F(PollerTest, APollGoesOnAfterTheLineIsBack)
{
    for (const bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "reconnecting" : "not reconnecting");
        ASSERT_TRUE(configure({var(kRegisters, 1, 4), var(kRegisters, 301, 4)}, dropAt(1), 0));
        settings.reconnect = reconnect;
        line->opensToFail = 1;
        poll();
        EXPECT_EQ(block(kRegisters, 0, false)->last.outcome, Outcome::Good);
        EXPECT_EQ(block(kRegisters, 300, false)->last.outcome, Outcome::Timeout);
        poll();
        EXPECT_TRUE(events.finished);
        EXPECT_EQ(events.lineDown, !reconnect);
        EXPECT_EQ(line->opens, reconnect ? 3 : 1); // the first open, a refusal, the reopening
        const std::vector<int> waits = reconnect ? std::vector<int>{250, 500} : std::vector<int>();
        EXPECT_EQ(time.pauses, waits);
        if (!reconnect)
            continue;
        EXPECT_EQ(block(kRegisters, 0, false)->last.outcome, Outcome::Good);
        EXPECT_EQ(block(kRegisters, 300, false)->last.outcome, Outcome::Good);
        EXPECT_EQ(imageOf(api(), vars.at(1)), slaveValues(vars.at(1)));
    }
}

// The display reads the blocks it took after letting go of the lock: a later
// scan must not change that copy, and once it is let go the blocks handed
// over are the latest scan's again.
TEST_F(PollerTest, TheBlocksTakenByTheDisplayKeepTheirScan)
{
    const QList<ReadVarInfo> variables = {var(kRegisters, 1, 4), var(kRegisters, 301, 4)};
    // Scan 1 answered, scan 2 not, scan 3 answered again.
    ASSERT_TRUE(configure(variables,
                          [](int index, const QByteArray &) { return index / 2 == 1 ? Act::Silent : Act::Answer; },
                          0));
    const auto outcomes = [](const QList<BlockState> &blocks) {
        std::vector<Outcome> out;
        for (const BlockState &b : blocks)
            out.push_back(b.last.outcome);
        return out;
    };
    const std::vector<Outcome> good(2, Outcome::Good), timeout(2, Outcome::Timeout);
    poll();
    ASSERT_EQ(outcomes(events.blocks), good);
    {
        const QList<BlockState> held = events.blocks;
        poll();
        EXPECT_EQ(outcomes(held), good);
        EXPECT_EQ(outcomes(events.blocks), timeout);
    }
    poll();
    EXPECT_EQ(outcomes(events.blocks), good);
    ASSERT_TRUE(block(kRegisters, 0, false) != nullptr);
    ASSERT_TRUE(block(kRegisters, 300, false) != nullptr);
    EXPECT_GT(block(kRegisters, 300, false)->lastGoodMs, 0);
}
