/*
 * Queues typed writes and follows them until their elements are confirmed or they are reported
 * lost. feed moves a write from waiting to followed as it hands it over, and finished ticks off
 * its elements and drops it once complete. gaveUp numbers the give-ups; settle, run from feed,
 * compares these numbers with the one noted at hand-over to tell a purged write from a dropped
 * one. The queues share one mutex, whose guard also updates busy.
 */
#include "session/write_feeder.h"

#include "line/unit_zero.h"
#include "address/areas.h"
#include "output/output_queue.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

// Both reach one station (a broadcast to station 0 reaches every station)
// and share an element of one area.
bool touch(const HostWrite &a, const HostWrite &b)
{
    const bool station = a.station == b.station || a.station == 0 || b.station == 0;
    // The ranges are half-open: 4 elements from 10 cover 10 to 13, so a write at 13 touches them
    // and one at 14 does not.
    return station && a.area == b.area && a.address < b.address + b.elements && b.address < a.address + a.elements;
}

} // namespace

WriteFeeder::WriteFeeder(std::function<void(const QString &)> s) : say(std::move(s))
{
    if (!say)
        say = [](const QString &line) { output::errorf("qx768-poll: %s\n", qPrintable(line)); };
}

void WriteFeeder::add(const HostWrite &write)
{
    const Locked lock(*this);
    waiting.push_back(write);
}

bool WriteFeeder::touchesFollowed(const HostWrite &write) const
{
    return std::any_of(followed.begin(), followed.end(), [&](const Followed &f) { return touch(f.write, write); });
}

// Hands over each unbroken run of unconfirmed elements in a call of its own, so confirmed ones are
// not sent twice: with elements 0 and 3 of 5 confirmed, the calls are (first 1, count 2) and
// (first 4, count 1).
bool WriteFeeder::offer(WriteDriver &driver, Followed &f)
{
    ++f.offers;
    f.confirmedAtHandOver = f.confirmedCount;
    f.handedAfterGiveUp = giveUpCount;
    const int n = f.write.elements;
    for (int first = 0; first < n;) {
        if (f.confirmed[static_cast<size_t>(first)]) {
            ++first;
            continue;
        }
        int end = first;
        while (end < n && !f.confirmed[static_cast<size_t>(end)])
            ++end;
        if (driver.hand(f.write, first, end - first) == 0) {
            report(f, QStringLiteral("refused by the driver"));
            return false;
        }
        first = end;
    }
    return true;
}

const WriteFeeder::GiveUp *WriteFeeder::purgeOf(const Followed &f) const
{
    // Newest first, so the reason shown is the station's latest. For a write handed over at count
    // 3, give-up 4 is a purge and give-up 3 is not.
    for (auto it = giveUps.rbegin(); it != giveUps.rend(); ++it)
        if (it->number > f.handedAfterGiveUp && it->station == f.write.station)
            return &*it;
    return nullptr;
}

void WriteFeeder::settle(WriteDriver &driver)
{
    // The driver holds no write: what is not confirmed now it will not
    // send. A write it dropped is offered again, as long as the offers get
    // somewhere.
    std::deque<Followed> again;
    for (Followed &f : followed) {
        if (const GiveUp *g = purgeOf(f)) {
            report(f, QStringLiteral("purged by the driver after station %1 gave up a request (%2)")
                          .arg(unit_zero::shown(g->station))
                          .arg(g->why));
        } else if (f.offers > 1 && f.confirmedCount == f.confirmedAtHandOver) {
            // Reached from the second offer on, when the last one confirmed nothing new; after a
            // first offer the write gets another try.
            report(f, QStringLiteral("dropped by the driver (its write queue is full)"));
        } else if (offer(driver, f)) {
            again.push_back(std::move(f));
        }
    }
    followed = std::move(again);
    // Give-ups matter to followed writes alone. The count is not reset, so later numbers stay
    // above those noted at hand-over.
    if (followed.empty())
        giveUps.clear();
}

void WriteFeeder::feed(WriteDriver &driver)
{
    // Pairs with the release store in Locked's destructor. A write added just after this check
    // waits for the next call.
    if (!busy.load(std::memory_order_acquire))
        return;
    const Locked lock(*this);
    // While the driver still holds writes, unconfirmed elements may yet be sent, so nothing is
    // settled.
    if (!followed.empty() && driver.held() == 0)
        settle(driver);
    // Stops at the first write that touches a followed one. Those behind it wait too, even if they
    // touch nothing, which keeps the typed order.
    while (!waiting.empty() && !touchesFollowed(waiting.front())) {
        Followed f;
        f.write = waiting.front();
        f.confirmed.assign(static_cast<size_t>(std::max(f.write.elements, 0)), false);
        waiting.pop_front();
        if (f.write.elements > 0 && offer(driver, f))
            followed.push_back(std::move(f));
    }
}

void WriteFeeder::finished(int sourceId, int startAddress, int length, bool good, const QString &why)
{
    const Locked lock(*this);
    const auto it = std::find_if(followed.begin(), followed.end(),
                                 [&](const Followed &f) { return f.write.id == sourceId; });
    if (it == followed.end())
        return;
    if (!good) {
        report(*it, QStringLiteral("given up: %1").arg(why));
        followed.erase(it);
        return;
    }
    // startAddress is zero-based, the write's address one-based. For a write of 10 elements at
    // 101, a result from 104 of length 4 gives the indexes 4 to 7; the clamps keep a result that
    // reaches past an end inside the vector.
    const int from = std::max(startAddress - (it->write.address - 1), 0);
    const int to = std::min(startAddress - (it->write.address - 1) + length, it->write.elements);
    for (int k = from; k < to; ++k)
        if (!it->confirmed[static_cast<size_t>(k)]) {
            // Counted once per element, so a repeated result cannot complete the write early.
            it->confirmed[static_cast<size_t>(k)] = true;
            ++it->confirmedCount;
        }
    if (it->confirmedCount == it->write.elements) {
        if (outcome)
            outcome(it->write.id, true, QString());
        followed.erase(it);
    }
}

void WriteFeeder::gaveUp(int station, const QString &why)
{
    const Locked lock(*this);
    ++giveUpCount;
    if (!followed.empty())
        giveUps.push_back({giveUpCount, station, why});
}

// The give-up count stays as it is, so purgeOf finds nothing new, and zero offers lets settle hand
// the writes over again without the progress test.
void WriteFeeder::refusedBlock(int station)
{
    const Locked lock(*this);
    // Not a purge to report, nor an offer that made no progress.
    for (Followed &f : followed)
        if (f.write.station == station)
            f.offers = 0;
}

bool WriteFeeder::idle()
{
    return !busy.load(std::memory_order_acquire);
}

int WriteFeeder::lost()
{
    const Locked lock(*this);
    return lostCount;
}

void WriteFeeder::abandon()
{
    const Locked lock(*this);
    const QString why = QStringLiteral("not sent before qx768-poll ended");
    for (const Followed &f : followed)
        report(f, why);
    for (const HostWrite &w : waiting) {
        Followed f;
        f.write = w;
        f.confirmed.assign(static_cast<size_t>(std::max(w.elements, 0)), false);
        report(f, why);
    }
    followed.clear();
    waiting.clear();
}

void WriteFeeder::report(const Followed &f, const QString &why)
{
    ++lostCount;
    if (outcome)
        outcome(f.write.id, false, why);
    // The elements not confirmed, from the first to the last of them.
    const HostWrite &w = f.write;
    // Only the ends are trimmed; a confirmed element in between stays in the range. Of 5 elements
    // from 100 with 0 and 2 confirmed, the line says 101..104.
    int first = 0;
    while (first < w.elements && f.confirmed[static_cast<size_t>(first)])
        ++first;
    int last = w.elements - 1;
    while (last > first && f.confirmed[static_cast<size_t>(last)])
        --last;
    const int a = w.address + first;
    const int b = w.address + last;
    const QString what = a == b ? QStringLiteral("%1 %2").arg(areaUnit(w.area).chopped(1)).arg(a)
                                : QStringLiteral("%1 %2..%3").arg(areaUnit(w.area)).arg(a).arg(b);
    // The values as typed, the first few of a long write.
    constexpr int kValuesShown = 4;
    QString values = QStringList(w.values.mid(0, kValuesShown)).join(QLatin1Char(','));
    if (w.values.size() > kValuesShown)
        values += QStringLiteral(",... (%1 values)").arg(w.values.size());
    say(QStringLiteral("write %1%2 (%3 of area %4, station %5) did not reach the PLC: %6")
            .arg(w.label, values.isEmpty() ? QString() : QLatin1Char('=') + values, what)
            .arg(w.area)
            .arg(unit_zero::shown(w.station))
            .arg(why));
}

} // namespace host
