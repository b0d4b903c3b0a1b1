// The write feeder against a driver played by the test: what it hands
// over and when, and how each write that does not reach the PLC is said.
#include "session/write_feeder.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <vector>

using namespace host;

namespace {

// Plays the driver's side by hand to check what the feeder offers, when it offers it and what it
// reports as lost. A write goes in through add, feed hands over whatever may go now, and finished
// confirms or fails part of it; refusedBlock, gaveUp and abandon tell the feeder why the rest will
// not arrive. The fake driver records each offer as a Handed, and tests set its holding count to 0
// to show that it let go of what was not confirmed. Reported lines are collected as strings and
// compared whole.
struct Handed {
    int id;
    int first;
    int count;
    bool operator==(const Handed &o) const { return id == o.id && first == o.first && count == o.count; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Handed; failed comparisons then print the fields instead of raw bytes.
void PrintTo(const Handed &h, std::ostream *os)
{
    *os << "{id " << h.id << ", first " << h.first << ", count " << h.count << '}';
}

class FakeDriver : public WriteDriver {
public:
    int hand(const HostWrite &w, int first, int count) override
    {
        // Recorded before the refusal is decided, so a refused offer appears in handed as well. A
        // return of 0 means refused, otherwise it is the number now held.
        handed.push_back({w.id, first, count});
        return refuse ? 0 : ++holding;
    }
    int held() override { return holding; }

    std::vector<Handed> handed;
    // Grows with each accepted offer, and nothing here lowers it, not even a finished call; a test
    // that wants the driver empty sets it to 0.
    int holding = 0;
    bool refuse = false;
};

// address counts from 1, as in the label, while finished takes it from 0: a write at address 5 is
// confirmed as 4.
HostWrite words(int id, int address, int count, int station = 1)
{
    HostWrite w;
    w.station = station;
    w.area = 7;
    w.address = address;
    w.elements = count;
    w.data = QByteArray(2 * count, '\0');
    w.label = QStringLiteral("7:%1").arg(address);
    w.id = id;
    return w;
}

class Feeder : public testing::Test {
protected:
    // said is declared after feeder, so it is built later and destroyed earlier; the callback may
    // run only between the two.
    WriteFeeder feeder{[this](const QString &line) { said.push_back(line.toStdString()); }};
    FakeDriver driver;
    std::vector<std::string> said;
};

TEST_F(Feeder, WritesOfOtherElementsGoTogetherAndOneOfTheSameElementsWaits)
{
    feeder.add(words(1, 1, 2));
    feeder.add(words(2, 3, 1));
    feeder.add(words(3, 2, 1)); // element 2 is written by 1
    feeder.add(words(4, 9, 1)); // after 3, in order
    feeder.feed(driver);
    EXPECT_EQ(driver.handed, (std::vector<Handed>{{1, 0, 2}, {2, 0, 1}}));
    // This frees elements 1 and 2. Write 3 can go, and 4 behind it, although write 2 is still
    // unconfirmed.
    feeder.finished(1, 0, 2, true, QString());
    feeder.feed(driver);
    EXPECT_EQ(driver.handed, (std::vector<Handed>{{1, 0, 2}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}}));
    feeder.finished(2, 2, 1, true, QString());
    feeder.finished(3, 1, 1, true, QString());
    feeder.finished(4, 8, 1, true, QString());
    EXPECT_TRUE(feeder.idle());
    EXPECT_EQ(feeder.lost(), 0);
    EXPECT_TRUE(said.empty());
}

TEST_F(Feeder, ABroadcastTouchesEveryStation)
{
    feeder.add(words(1, 1, 1, 2));
    // Station 0 is the broadcast. It waits for the write to station 2, and the write to station 3
    // waits behind it, although 1 and 3 alone would not collide.
    feeder.add(words(2, 1, 1, 0));
    feeder.add(words(3, 1, 1, 3));
    feeder.feed(driver);
    EXPECT_EQ(driver.handed, (std::vector<Handed>{{1, 0, 1}}));
}

TEST_F(Feeder, ALongWriteIsConfirmedPieceByPieceAndWhatWasDroppedIsOfferedAgain)
{
    feeder.add(words(1, 1, 300));
    feeder.feed(driver);
    feeder.finished(1, 0, 100, true, QString());
    feeder.finished(1, 100, 100, true, QString());
    driver.holding = 0; // the driver took no more than two pieces
    feeder.feed(driver);
    // 200 of the 300 words were confirmed, so the second offer starts at offset 200 with the 100
    // left over.
    EXPECT_EQ(driver.handed, (std::vector<Handed>{{1, 0, 300}, {1, 200, 100}}));
    feeder.finished(1, 200, 100, true, QString());
    EXPECT_TRUE(feeder.idle());
    EXPECT_TRUE(said.empty());
}

TEST_F(Feeder, WritesPurgedWithARefusedBlockAreOfferedAgain)
{
    feeder.add(words(1, 1, 2));
    feeder.feed(driver);
    driver.holding = 0; // dropped once: offered again
    feeder.feed(driver);
    feeder.refusedBlock(1); // purged with the block the slave refused: neither said nor a drop
    driver.holding = 0;
    feeder.feed(driver);
    // Three offers and no report: a second plain drop would have lost the write, but the purge
    // announced by refusedBlock is not counted as one.
    EXPECT_EQ(driver.handed, (std::vector<Handed>{{1, 0, 2}, {1, 0, 2}, {1, 0, 2}}));
    feeder.finished(1, 0, 2, true, QString());
    EXPECT_TRUE(feeder.idle());
    EXPECT_TRUE(said.empty());
}

TEST(Feeders, EveryWriteThatDoesNotReachThePlcIsSaidWithItsReason)
{
    // The lambdas capture nothing, which lets them convert to plain function pointers; each works
    // only on the feeder and driver it is given.
    const struct {
        const char *name;
        void (*run)(WriteFeeder &, FakeDriver &);
        std::vector<std::string> said;
    } cases[] = {
        {"given_up",
         [](WriteFeeder &f, FakeDriver &d) {
             f.add(words(1, 5, 1));
             f.feed(d);
             // The failed finish and the give-up describe the same loss, and just one line may
             // come of it.
             f.finished(1, 4, 1, false, qs("timeout"));
             f.gaveUp(1, qs("timeout"));
         },
         {"write 7:5 (word 5 of area 7, station 1) did not reach the PLC: given up: timeout"}},
        {"purged_after_a_give_up_of_its_station",
         [](WriteFeeder &f, FakeDriver &d) {
             f.add(words(1, 1, 4));
             f.feed(d);
             // Words 1 and 2 have arrived, so the report names only 3..4.
             f.finished(1, 0, 2, true, QString());
             f.gaveUp(1, qs("CRC error"));
             d.holding = 0;
             f.feed(d);
         },
         {"write 7:1 (words 3..4 of area 7, station 1) did not reach the PLC: purged by the driver after "
          "station 1 gave up a request (CRC error)"}},
        {"a_give_up_of_another_station_purges_nothing",
         [](WriteFeeder &f, FakeDriver &d) {
             f.add(words(1, 1, 1, 2));
             f.feed(d);
             // gaveUp takes a station while finished takes a write's id; here the write has id 1
             // but goes to station 2.
             f.gaveUp(1, qs("timeout"));
             d.holding = 0;
             f.feed(d); // offered again
             f.finished(1, 0, 1, true, QString());
         },
         {}},
        {"dropped_twice",
         [](WriteFeeder &f, FakeDriver &d) {
             f.add(words(1, 1, 1));
             f.feed(d);
             d.holding = 0;
             f.feed(d);
             d.holding = 0;
             // The first feed hands the write over, the second offers it again after one drop, and
             // this one finds it dropped twice and reports it.
             f.feed(d);
         },
         {"write 7:1 (word 1 of area 7, station 1) did not reach the PLC: dropped by the driver (its write "
          "queue is full)"}},
        {"refused",
         [](WriteFeeder &f, FakeDriver &d) {
             d.refuse = true;
             f.add(words(1, 1, 2));
             f.feed(d);
         },
         {"write 7:1 (words 1..2 of area 7, station 1) did not reach the PLC: refused by the driver"}},
        {"not_sent_at_the_end",
         [](WriteFeeder &f, FakeDriver &d) {
             f.add(words(1, 1, 4));
             f.add(words(2, 2, 1));
             f.feed(d);
             // Leaves words 2..4 of write 1. Write 2 also touches word 2, so it was still waiting
             // and was never handed over; both are reported, in order.
             f.finished(1, 0, 1, true, QString());
             f.abandon();
         },
         {"write 7:1 (words 2..4 of area 7, station 1) did not reach the PLC: not sent before qx768-poll ended",
          "write 7:2 (word 2 of area 7, station 1) did not reach the PLC: not sent before qx768-poll ended"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines;
        WriteFeeder feeder([&](const QString &line) { lines.push_back(line.toStdString()); });
        FakeDriver driver;
        c.run(feeder, driver);
        EXPECT_EQ(lines, c.said) << c.name;
        // lost counts writes, not words: a write with three words missing adds one.
        EXPECT_EQ(feeder.lost(), static_cast<int>(c.said.size())) << c.name;
        EXPECT_TRUE(feeder.idle()) << c.name;
    }
}

} // namespace
