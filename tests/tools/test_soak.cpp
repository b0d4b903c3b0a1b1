// The fault soak: qx768-poll against qx768-sim on a line that drops,
// corrupts, cuts and lengthens answers, with writes typed in bursts larger
// than the driver's write queue. Held against the simulator's log of the
// requests it executed:
//
// - every write typed reached the PLC, or qx768-poll said it did not;
// - every element ends with the value written last, unless that write was
//   reported lost;
// - a read-back afterwards shows as good only values the PLC holds.
//
// QX768_SOAK_EXCHANGES sets the length (2000 requests by default;
// scripts/soak runs 10,000).
#include "tool_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int kWords = 300;  // 7:1..7:300, holding registers 0..299
constexpr int kCoils = 40;   // 1:1..1:40, coils 0..39
constexpr int kSentinel = 1000; // 7:1000, written last to know the writes are through

struct Element {
    char table; // 'h' holding register, 'c' coil
    int address;
    bool operator<(const Element &o) const { return table != o.table ? table < o.table : address < o.address; }
};

struct Typed {
    Element element;
    int value;
    QString name; // the element as qx768-poll names it in a report ("7:5")
    QString line() const { return name + QLatin1Char('=') + QString::number(value); }
};

int initialValue(const Element &e)
{
    return e.table == 'h' ? (1000 + e.address) & 0xFFFF : ((e.address + 1) % 3 == 0 ? 1 : 0);
}

// The simulator's log: "HH:MM:SS.mmm rx 01 06 ..." for every request it
// received and executed.
struct Executed {
    std::map<Element, int> memory;               // the PLC's memory after the last request
    std::set<std::pair<Element, int>> written;   // every value a request wrote
    int requests = 0;
};

Executed replay(const QString &logPath)
{
    Executed x;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return x;
    const QRegularExpression rx(QStringLiteral("^\\S+ rx ([0-9A-Fa-f ]+)$"));
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        const QRegularExpressionMatch m = rx.match(line);
        if (!m.hasMatch())
            continue;
        ++x.requests;
        const QByteArray b = QByteArray::fromHex(m.captured(1).toLatin1());
        if (b.size() < 8 || b.at(0) != 1)
            continue;
        const auto u8 = [&](int i) { return static_cast<std::uint8_t>(b.at(i)); };
        const int function = u8(1);
        const int address = u8(2) << 8 | u8(3);
        const auto put = [&](Element e, int v) {
            x.memory[e] = v;
            x.written.insert({e, v});
        };
        if (function == 5)
            put({'c', address}, u8(4) == 0xFF ? 1 : 0);
        else if (function == 6)
            put({'h', address}, u8(4) << 8 | u8(5));
        else if (function == 16)
            for (int i = 0; i < (u8(4) << 8 | u8(5)) && 8 + 2 * i < b.size(); ++i)
                put({'h', address + i}, u8(7 + 2 * i) << 8 | u8(8 + 2 * i));
    }
    return x;
}

int requestsLogged(const QString &logPath)
{
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count(" rx ");
}

// How many writes of each element qx768-poll reported lost.
std::map<QString, int> reportedLost(const QByteArray &err)
{
    std::map<QString, int> lost;
    const QRegularExpression rx(QStringLiteral("write ([^=\\s]+)=\\S* \\(.*did not reach the PLC"));
    for (const QByteArray &line : err.split('\n')) {
        const QRegularExpressionMatch m = rx.match(QString::fromLocal8Bit(line));
        if (m.hasMatch())
            ++lost[m.captured(1)];
    }
    return lost;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Soak, WritesInBurstsOnAFaultyLineReachThePlcOrAreReported)
{
    const char *env = std::getenv("QX768_SOAK_EXCHANGES");
    const int target = env ? std::atoi(env) : 2000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString simLog = dir.filePath(QStringLiteral("sim.log"));
    const QString pollErr = dir.filePath(QStringLiteral("poll.err"));

    QProcess sim;
    sim.setStandardErrorFile(simLog);
    sim.start(buildPath("qx768-sim"),
              {QStringLiteral("--tcp-listen"), QStringLiteral("0"), QStringLiteral("--verbose"), QStringLiteral("--drop"),
               QStringLiteral("0.10"), QStringLiteral("--corrupt"), QStringLiteral("0.05"), QStringLiteral("--garbage"),
               QStringLiteral("0.05"), QStringLiteral("--truncate"), QStringLiteral("0.02"), QStringLiteral("--seed"),
               QStringLiteral("7")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    while (!sim.canReadLine())
        ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QString endpoint = QString::fromLatin1(sim.readLine()).trimmed();
    const QStringList line{QStringLiteral("--tcp"), endpoint, QStringLiteral("--timeout"), QStringLiteral("40"),
                           QStringLiteral("--char-timeout"), QStringLiteral("10")};
    const QStringList variables{QStringLiteral("-v"), QStringLiteral("7:1:%1").arg(kWords), QStringLiteral("-v"),
                                QStringLiteral("1:1:%1").arg(kCoils)};

    QProcess poll;
    poll.setStandardOutputFile(dir.filePath(QStringLiteral("poll.json")));
    poll.setStandardErrorFile(pollErr);
    poll.start(buildPath("qx768-poll"), line + variables +
                                            QStringList{QStringLiteral("--interactive"), QStringLiteral("--json"),
                                                        QStringLiteral("-l"), QStringLiteral("0"),
                                                        QStringLiteral("--retries"), QStringLiteral("2")});
    ASSERT_TRUE(poll.waitForStarted(5000));

    std::mt19937 random(20261230u);
    std::vector<Typed> typed;
    const auto type = [&](const Typed &t) {
        typed.push_back(t);
        poll.write((t.line() + QLatin1Char('\n')).toLatin1());
    };
    // Bursts of 340 writes (the driver's queue holds 255) while the requests
    // logged stay below most of the target.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20 + target / 50);
    while (requestsLogged(simLog) < target * 3 / 4 && std::chrono::steady_clock::now() < deadline) {
        const int before = requestsLogged(simLog);
        for (int i = 0; i < kWords; ++i) {
            const int v = static_cast<int>(random() % 65536);
            type({{'h', i}, v, QStringLiteral("7:%1").arg(i + 1)});
        }
        for (int i = 0; i < kCoils; ++i) {
            const int v = static_cast<int>(random() % 2);
            type({{'c', i}, v, QStringLiteral("1:%1").arg(i + 1)});
        }
        poll.waitForBytesWritten(5000);
        // The next burst once about as many requests went out; the host
        // queues what the driver has no room for.
        for (int wait = 0; wait < 100 && requestsLogged(simLog) < before + kWords + kCoils; ++wait)
            poll.waitForFinished(100); // lets it work; it does not finish
        ASSERT_EQ(poll.state(), QProcess::Running) << readFile(pollErr).toStdString();
    }
    // The writes go out in order: once a last one has reached the PLC or
    // been reported, every one typed before it has too.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int v = 40000 + attempt;
        const Typed sentinel{{'h', kSentinel - 1}, v, QStringLiteral("7:%1").arg(kSentinel)};
        type(sentinel);
        poll.waitForBytesWritten(5000);
        bool settled = false;
        for (int wait = 0; wait < 200 && !settled; ++wait) {
            poll.waitForFinished(100);
            settled = replay(simLog).written.count({sentinel.element, v}) != 0 ||
                      reportedLost(readFile(pollErr))[sentinel.name] > attempt;
        }
        ASSERT_TRUE(settled) << "the writes did not get through";
        if (replay(simLog).written.count({sentinel.element, v}) != 0)
            break;
    }
    while (requestsLogged(simLog) < target && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(60))
        poll.waitForFinished(200);
    // An ended process has no id, and kill(0) would stop the test's own group.
    ASSERT_GT(poll.processId(), 0) << "qx768-poll ended early";
    ::kill(static_cast<pid_t>(poll.processId()), SIGINT);
    ASSERT_TRUE(poll.waitForFinished(10000));

    const Executed plc = replay(simLog);
    std::map<QString, int> lost = reportedLost(readFile(pollErr));
    int lostTotal = 0;
    for (const auto &entry : lost)
        lostTotal += entry.second;
    EXPECT_GE(plc.requests, target);

    // Every write typed reached the PLC or was reported: for each element,
    // no more writes missing from the log than reports of a lost one.
    std::map<QString, int> missing;
    for (const Typed &t : typed)
        if (plc.written.count({t.element, t.value}) == 0)
            ++missing[t.name];
    int unreported = 0;
    for (const auto &entry : missing)
        if (entry.second > lost[entry.first] && ++unreported <= 5)
            ADD_FAILURE() << entry.second << " writes of " << entry.first.toStdString()
                          << " did not reach the PLC, " << lost[entry.first] << " were reported";
    EXPECT_EQ(unreported, 0);

    // Every element ends with the value written last, or that write was reported.
    std::map<Element, const Typed *> last;
    for (const Typed &t : typed)
        last[t.element] = &t;
    int wrongFinal = 0;
    for (const auto &entry : last) {
        if (lost[entry.second->name] != 0)
            continue; // the last one may be among those reported
        const auto it = plc.memory.find(entry.first);
        const int held = it == plc.memory.end() ? initialValue(entry.first) : it->second;
        if (held != entry.second->value && ++wrongFinal <= 5)
            ADD_FAILURE() << entry.second->line().toStdString() << " was written last, the PLC holds " << held;
    }
    EXPECT_EQ(wrongFinal, 0);

    // A read-back: what it shows as good is what the PLC holds.
    const RunResult back = runProgram(buildPath("qx768-poll"),
                                      line + variables +
                                          QStringList{QStringLiteral("--once"), QStringLiteral("--json"),
                                                      QStringLiteral("--retries"), QStringLiteral("10")},
                                      60000);
    const QJsonObject scan = QJsonDocument::fromJson(back.out.split('\n').value(0)).object();
    const Executed after = replay(simLog);
    int good = 0;
    int wrongShown = 0;
    for (const QJsonValue &v : scan.value(QStringLiteral("values")).toArray()) {
        const QJsonObject var = v.toObject();
        if (var.value(QStringLiteral("status")).toString() != QStringLiteral("good"))
            continue;
        const char table = var.value(QStringLiteral("area")).toInt() == 7 ? 'h' : 'c';
        const QJsonArray values = var.value(QStringLiteral("values")).toArray();
        for (int i = 0; i < values.size(); ++i) {
            const Element e{table, i};
            const auto it = after.memory.find(e);
            const int held = it == after.memory.end() ? initialValue(e) : it->second;
            ++good;
            if (values.at(i).toInt() != held && ++wrongShown <= 5)
                ADD_FAILURE() << "shown as good: " << table << i << " = " << values.at(i).toInt() << ", PLC " << held;
        }
    }
    EXPECT_GT(good, 0) << back.err.toStdString();
    EXPECT_EQ(wrongShown, 0);
    std::printf("soak: %d requests, %zu writes typed, %d reported lost, %d values read back as good\n",
                plc.requests, typed.size(), lostTotal, good);
    sim.terminate();
    sim.waitForFinished(5000);
}

namespace {

// The simulator's pattern: holding register a of station s holds
// 1000 s + a, coil a is on when a + s is a multiple of 3.
bool patternHolds(const QJsonObject &v)
{
    const int station = v.value(QStringLiteral("station")).toInt();
    const int first = v.value(QStringLiteral("address")).toInt() - 1;
    const bool coils = v.value(QStringLiteral("area")).toInt() == 1;
    const QJsonArray values = v.value(QStringLiteral("values")).toArray();
    for (int k = 0; k < values.size(); ++k) {
        const int a = first + k;
        const int expected = coils ? ((a + station) % 3 == 0 ? 1 : 0) : 1000 * station + a;
        if (values.at(k).toInt() != expected)
            return false;
    }
    return true;
}

} // namespace

// Slaves that answer around the response timeout, some replies in time and
// some late, on a line that also loses and damages some: three stations,
// blocks alike but for their address, a block the slave refuses (read
// exactly from then on), and --exact. No value is ever shown good that is
// not the slave's.
TEST(Soak, RepliesAroundTheTimeoutAreNeverShownGoodForAnotherRequest)
{
    const char *env = std::getenv("QX768_SOAK_EXCHANGES");
    const int target = env ? std::atoi(env) : 2000;
    const int scansEach = qMax(2, target / 1000);
    const int timeoutMs = 50;
    int good = 0, wrong = 0, late = 0;
    for (const int delayMs : {20, 45, 50, 55, 70, 120}) {
        for (const bool exact : {false, true}) {
            SCOPED_TRACE(std::to_string(delayMs) + " ms" + (exact ? ", --exact" : ""));
            SimProcess sim({QStringLiteral("--tcp-listen"), QStringLiteral("0"), QStringLiteral("--stations"),
                            QStringLiteral("1,2,3"), QStringLiteral("--coils"), QStringLiteral("10"),
                            QStringLiteral("--delay"), QString::number(delayMs), QStringLiteral("--drop"),
                            QStringLiteral("0.05"), QStringLiteral("--corrupt"), QStringLiteral("0.03"),
                            QStringLiteral("--seed"), QString::number(delayMs)});
            ASSERT_TRUE(sim.started());
            QStringList args{QStringLiteral("--tcp"), sim.endpoint, QStringLiteral("-a"), QStringLiteral("1:3"),
                             QStringLiteral("-v"), QStringLiteral("hr:1:4"), QStringLiteral("-v"), QStringLiteral("hr:301:4"),
                             QStringLiteral("-v"), QStringLiteral("hr:601:4"), QStringLiteral("-v"), QStringLiteral("coil:9:2"),
                             QStringLiteral("--timeout"), QString::number(timeoutMs), QStringLiteral("--char-timeout"),
                             QStringLiteral("10"), QStringLiteral("--retries"), QStringLiteral("1"), QStringLiteral("--json"),
                             QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("-q")};
            if (exact)
                args << QStringLiteral("--exact");
            QProcess poll;
            poll.start(buildPath("qx768-poll"), args);
            ASSERT_TRUE(poll.waitForStarted(5000));
            for (int scan = 0; scan < scansEach;) {
                if (!poll.canReadLine()) {
                    ASSERT_TRUE(poll.waitForReadyRead(60000)) << poll.readAllStandardError().toStdString();
                    continue;
                }
                const QJsonObject o = QJsonDocument::fromJson(poll.readLine()).object();
                ++scan;
                for (const QJsonValue &item : o.value(QStringLiteral("values")).toArray()) {
                    const QJsonObject v = item.toObject();
                    if (v.value(QStringLiteral("status")).toString() != QLatin1String("good"))
                        continue;
                    ++good;
                    if (!patternHolds(v) && ++wrong <= 5)
                        ADD_FAILURE() << "shown as good: " << QJsonDocument(v).toJson(QJsonDocument::Compact).toStdString();
                }
                if (scan == scansEach)
                    late += o.value(QStringLiteral("counters")).toObject().value(QStringLiteral("late_replies")).toInt();
            }
            poll.kill();
            poll.waitForFinished(5000);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(good, 0);
    std::printf("soak around the timeout: %d values shown good, %d wrong, %d late replies dropped\n", good, wrong,
                late);
}
