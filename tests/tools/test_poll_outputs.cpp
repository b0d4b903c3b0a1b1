// qx768-poll writing where nothing more is taken: a standard output or
// error, or a capture, whose reader stopped (a FIFO held open and never
// read: a full pipe), and files on a full disk. Polling and the CSV log go
// on, a signal ends the program promptly, what was lost is counted and
// said, and the exit status tells which output lost it.
#include "tool_process.h"

#include "capture/capture_reader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The limit of "promptly": Ctrl-C is meant to end the program within a
// second; this leaves room for a loaded machine.
constexpr qint64 kPromptMs = 5000;
// The longest wait for a condition the program is expected to reach.
constexpr int kReachMs = 30000;

QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromLatin1(a);
    return out;
}

// A FIFO whose reader, this test, holds it open and never reads. It holds
// one page, so that it is full after a write or two.
class StalledFifo {
public:
    explicit StalledFifo(const QString &path)
    {
        if (mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
            fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0)
            capacity = fcntl(fd, F_SETPIPE_SZ, 4096);
    }
    ~StalledFifo()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool isOpen() const { return fd >= 0 && capacity > 0; }
    // Bytes written and never read: they stop growing once the writer is
    // blocked.
    int held() const
    {
        int n = 0;
        return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    }

private:
    int fd = -1;
    int capacity = -1;
};

qint64 linesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

// Waits until `done` holds, at most kReachMs.
template <typename Condition> bool reach(Condition done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kReachMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Sends the signal and waits for the end; the milliseconds it took, or -1
// when the program did not end.
qint64 endBy(QProcess &p, int signal)
{
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(p.processId()), signal);
    if (!p.waitForFinished(3 * kPromptMs))
        return -1;
    return clock.elapsed();
}

void stopAnyway(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    }
}

enum class Blocked { Stdout, Stderr, Capture };

struct BlockedCase {
    const char *name;
    Blocked blocked;
    std::vector<const char *> options;
    int signal;
    int status;
    const char *message; // said on standard error at the end (when it can be written)
};

void PrintTo(const BlockedCase &c, std::ostream *os) { *os << c.name; }

const BlockedCase kBlockedCases[] = {
    {"table_on_stdout", Blocked::Stdout, {}, SIGINT, 9, "lines and tables were not written"},
    {"json_on_stdout", Blocked::Stdout, {"--json"}, SIGTERM, 9, "lines and tables were not written"},
    {"trace_on_stderr", Blocked::Stderr, {"--trace"}, SIGINT, 9, nullptr},
    {"capture_on_a_fifo", Blocked::Capture, {}, SIGINT, 8, "records of the capture were not written"},
    {"capture_on_a_fifo_sigterm", Blocked::Capture, {"--json"}, SIGTERM, 8, "records of the capture were not written"},
};

class BlockedOutput : public ::testing::TestWithParam<BlockedCase> {};

} // namespace

// The output fills its FIFO; the scans and the CSV log go on behind it;
// the signal ends the program promptly, with the loss counted.
TEST_P(BlockedOutput, NeverHoldsPollingOrTheEnd)
{
    const BlockedCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifoPath = dir.filePath(QStringLiteral("stalled.pcapng"));
    const QString csv = dir.filePath(QStringLiteral("scans.csv"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString err = dir.filePath(QStringLiteral("err.txt"));
    StalledFifo fifo(fifoPath);
    ASSERT_TRUE(fifo.isOpen());

    QStringList arguments = args({"--simulate", "-v", "hr:1:100", "-l", "0", "--csv"}) + QStringList{csv};
    for (const char *o : c.options)
        arguments << QString::fromLatin1(o);
    QProcess p;
    p.setStandardOutputFile(c.blocked == Blocked::Stdout ? fifoPath : out);
    p.setStandardErrorFile(c.blocked == Blocked::Stderr ? fifoPath : err);
    if (c.blocked == Blocked::Capture)
        arguments << QStringLiteral("--capture") << fifoPath;
    p.start(buildPath("qx768-poll"), arguments);
    ASSERT_TRUE(p.waitForStarted(5000));

    // The FIFO is full: what it holds stops growing while 100 scans and a
    // second go by (each of these outputs writes at least 10 times a
    // second), and the scans still go into the CSV log.
    const bool blocked = reach([&] {
        const int before = fifo.held();
        const qint64 rows = linesOf(csv);
        QElapsedTimer clock;
        clock.start();
        reach([&] { return (clock.elapsed() >= 1000 && linesOf(csv) >= rows + 100) || p.state() != QProcess::Running; });
        return (before > 0 && fifo.held() == before) || p.state() != QProcess::Running;
    });
    ASSERT_EQ(p.state(), QProcess::Running) << "ended early";
    EXPECT_TRUE(blocked) << fifo.held();

    const qint64 ms = endBy(p, c.signal);
    stopAnyway(p);
    EXPECT_GE(ms, 0) << "did not end";
    EXPECT_LT(ms, kPromptMs);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.status);
    QFile errors(err);
    const QByteArray said = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
    if (c.message != nullptr) {
        EXPECT_TRUE(said.contains(c.message)) << said.toStdString();
    }
    if (c.blocked == Blocked::Stderr) {
        EXPECT_TRUE(QFile(out).size() > 0) << "the table and the statistics still went out";
    }
}

INSTANTIATE_TEST_SUITE_P(PollOutputs, BlockedOutput, ::testing::ValuesIn(kBlockedCases),
                         [](const ::testing::TestParamInfo<BlockedCase> &i) { return std::string(i.param.name); });

namespace {

struct FullDiskCase {
    const char *name;
    const char *file;      // in the test's folder
    int limitBlocks;       // the files' size limit in blocks of 512 bytes (ulimit -f in sh); 0 for none
    const char *option;    // --capture or --csv
    int status;
    const char *reason;    // as the system names it
    const char *counted;   // the end's count
};

void PrintTo(const FullDiskCase &c, std::ostream *os) { *os << c.name; }

const FullDiskCase kFullDiskCases[] = {
    {"pcapng_capture", "line.pcapng", 16, "--capture", 8, "File too large", "records of the capture were not written"},
    {"pcap_capture", "line.pcap", 16, "--capture", 8, "File too large", "records of the capture were not written"},
    {"csv_log", "/dev/full", 0, "--csv", 7, "No space left on device", "rows of the CSV log were not written"},
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

} // namespace

// A file that takes no more bytes (a size limit, as a full disk does with
// ENOSPC; /dev/full for the CSV log) while polling goes on: said once as it
// happens and counted at the end, in one line each; the file keeps whole
// records, so a replay reads it.
TEST_P(FullDisk, IsSaidOnceCountedAndLeavesWholeRecords)
{
    const FullDiskCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = QString::fromLatin1(c.file).startsWith(QLatin1Char('/')) ? QString::fromLatin1(c.file)
                                                                                   : dir.filePath(QString::fromLatin1(c.file));
    // Standard output comes through a pipe: the limit is for files.
    QString command = QStringLiteral("exec %1 --simulate -v hr:1:10 -l 0 --json -q %2 %3")
                          .arg(buildPath("qx768-poll"), QString::fromLatin1(c.option), file);
    if (c.limitBlocks > 0)
        command = QStringLiteral("trap '' XFSZ; ulimit -f %1; ").arg(c.limitBlocks) + command;
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray said;
    qint64 scans = 0;
    const auto read = [&] {
        p.waitForReadyRead(10);
        said += p.readAllStandardError();
        scans += p.readAllStandardOutput().count('\n');
        return p.state() == QProcess::NotRunning;
    };
    // The failure is said as it happens; then the scans go on a while.
    const bool failed = reach([&] { return read() || said.contains(c.reason); });
    const qint64 scansWhenFailed = scans;
    EXPECT_TRUE(failed) << said.toStdString();
    EXPECT_TRUE(reach([&] { return read() || scans >= scansWhenFailed + 200; }));
    ASSERT_EQ(p.state(), QProcess::Running) << said.toStdString();
    const qint64 ms = endBy(p, SIGINT);
    stopAnyway(p);
    read();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, kPromptMs);
    EXPECT_EQ(p.exitCode(), c.status) << said.toStdString();

    // One line as it happened, one at the end: "N of M ... (first: reason)".
    const QList<QByteArray> lines = said.trimmed().split('\n');
    EXPECT_EQ(lines.size(), 2) << said.toStdString();
    EXPECT_EQ(said.count(c.reason), 2) << said.toStdString();
    const QRegularExpression counted(QStringLiteral("^qx768-poll: %1: (\\d+) of (\\d+) %2 \\(first: %3\\)")
                                         .arg(QRegularExpression::escape(file), QString::fromLatin1(c.counted),
                                              QString::fromLatin1(c.reason)));
    const QRegularExpressionMatch m = counted.match(QString::fromLocal8Bit(lines.value(1)));
    ASSERT_TRUE(m.hasMatch()) << said.toStdString();
    EXPECT_GT(m.captured(1).toLongLong(), 0);
    EXPECT_LE(m.captured(1).toLongLong(), m.captured(2).toLongLong());

    if (QString::fromLatin1(c.option) != QLatin1String("--capture"))
        return;
    // Whole records up to the limit, which the reader and a replay take
    // (the replay reads the whole file as it starts).
    EXPECT_LE(QFile(file).size(), c.limitBlocks * 512);
    std::vector<capture::CapturedFrame> frames;
    std::string error;
    ASSERT_TRUE(capture::readCapture(file.toStdString(), frames, error)) << error;
    EXPECT_GT(frames.size(), 10u);
    SimProcess replay({QStringLiteral("--replay"), file});
    EXPECT_TRUE(replay.started()) << replay.process.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(PollOutputs, FullDisk, ::testing::ValuesIn(kFullDiskCases),
                         [](const ::testing::TestParamInfo<FullDiskCase> &i) { return std::string(i.param.name); });
