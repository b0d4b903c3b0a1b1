// The queue every output of qx768-poll is written through: a writer that
// blocks never holds the one who posts, the bound holds, a long table is
// queued whole or dropped whole, and every item is counted once.
#include "output/output_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace host;

namespace {

// Holds the writer in its job until opened, as a reader that stopped does.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
};

// What the writer ran, in order.
struct Ran {
    std::mutex mutex;
    std::vector<std::string> names;
    void add(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(name);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return names;
    }
};

} // namespace

TEST(OutputQueue, ABlockedWriterDropsAndCountsButNeverHoldsThePoster)
{
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<Ran>();
    const auto job = [ran](const std::string &name) {
        return [ran, name] {
            ran->add(name);
            return QString();
        };
    };
    output::Queue q(QStringLiteral("test"), QStringLiteral("items"), QString(), 9);
    q.keepFailuresQuiet();
    q.start();
    q.post(10, 1, [gate, ran] {
        gate->wait();
        ran->add("blocked");
        return QString();
    });
    // Half the bound in each: the second finds room, the third none.
    const std::size_t half = output::kQueueBytes / 2;
    q.post(half, 1, job("a"));
    q.post(half, 1, job("b"));
    // A table in parts while the queue is full: dropped whole, the parts
    // that would fit as well, its last part carrying its count.
    q.post(half, 0, job("dropped part 1"), true);
    q.post(10, 0, job("dropped part 2"), true);
    q.post(10, 1, job("dropped part 3"));
    gate->release();
    const output::Report done = q.finish(10000);
    EXPECT_EQ(ran->all(), (std::vector<std::string>{"blocked", "a"}));
    EXPECT_EQ(done.written, 2);
    EXPECT_EQ(done.lost, 2); // "b" and the table
    EXPECT_FALSE(done.firstError.isEmpty());
}

TEST(OutputQueue, ATableBegunIsQueuedWholeBeyondTheBound)
{
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<Ran>();
    output::Queue q(QStringLiteral("test"), QStringLiteral("items"), QString(), 9);
    q.keepFailuresQuiet();
    q.start();
    q.post(10, 1, [gate, ran] {
        gate->wait();
        ran->add("blocked");
        return QString();
    });
    // Its first part finds the queue empty; the others follow it in.
    for (int part = 1; part <= 3; ++part)
        q.post(
            output::kQueueBytes / 2, part == 3 ? 1 : 0,
            [ran, part] {
                ran->add("part " + std::to_string(part));
                return QString();
            },
            part < 3);
    gate->release();
    const output::Report done = q.finish(10000);
    EXPECT_EQ(ran->all(), (std::vector<std::string>{"blocked", "part 1", "part 2", "part 3"}));
    EXPECT_EQ(done.written, 2);
    EXPECT_EQ(done.lost, 0);
}

TEST(OutputQueue, AWriterStillBlockedAtTheEndIsLeftBehindAndCountedOnce)
{
    auto gate = std::make_shared<Gate>();
    output::Queue q(QStringLiteral("test"), QStringLiteral("items"), QString(), 9);
    q.keepFailuresQuiet();
    q.start();
    q.post(10, 1, [gate] {
        gate->wait();
        return QString();
    });
    q.post(10, 4, [] { return QString(); });
    const output::Report end = q.finish(50);
    EXPECT_EQ(end.written, 0);
    EXPECT_EQ(end.lost, 5);
    gate->release(); // the thread left behind ends on its own
    EXPECT_EQ(q.finish(0).lost, 5);
}

TEST(OutputQueue, AFailedWriteIsCountedAndNamed)
{
    output::Queue q(QStringLiteral("test"), QStringLiteral("items"), QString(), 9);
    q.keepFailuresQuiet();
    q.start();
    q.post(10, 2, [] { return QString(); });
    q.post(10, 3, [] { return QStringLiteral("No space left on device"); });
    q.post(10, 1, [] { return QString(); });
    const output::Report r = q.finish(10000);
    EXPECT_TRUE(q.failed());
    EXPECT_EQ(r.written, 3);
    EXPECT_EQ(r.lost, 3);
    EXPECT_EQ(r.firstError, QStringLiteral("No space left on device"));
}
