// Writes to the PLC, followed from the user's typing to the driver's
// outcome. Each typed write is handed to the driver whole (one
// SetRegisterData call; the driver cuts it into its requests) with a
// sourceId of its own, and is followed by what the driver reports: each
// finished request comes back in DataCom's result with that sourceId and
// the elements it wrote, good or given up; the number of writes the driver
// still holds says when it holds none of this write any more.
//
// A write is handed over only when no write still in the driver touches
// one of its elements, so that writes of an element reach the PLC in the
// order they were typed. What the driver did not take, or dropped, is found
// once it holds no writes: elements not confirmed then were purged after a
// give-up of the write's station, or were dropped and are offered again
// (once more for as long as the driver makes progress with them). Every
// write that did not reach the PLC is said, with its reason.
//
// The writer it hands to is the driver (driver_writes.h) with the record
// framing, else the host's own (host_writes.h), which reports the same way.
#ifndef QX768_HOST_WRITE_FEEDER_H
#define QX768_HOST_WRITE_FEEDER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace host {

// The sourceKind of the host's writes.
constexpr int kWriteSourceKind = 1;

// One typed write: bits, or words in the driver's byte order.
struct HostWrite {
    int station = 0;
    int area = 0;
    int address = 1;  // one-based, of the first element
    int elements = 1; // bits or words
    QByteArray data;  // the driver's bytes: one per bit, two per word
    QString label;    // the write's address as the user typed it
    QStringList values; // the values typed
    int id = 0;       // sourceId, unique among the writes of a run
    // 0: whole words. Else a write of registers that changes only these
    // bits of each, to the bits of its data (the other bits of the data
    // are not looked at).
    quint16 bitMask = 0;
};

// What the feeder needs of the driver.
class WriteDriver {
public:
    virtual ~WriteDriver() = default;
    // SetRegisterData for elements [first, first + count) of the write
    // (first counted from the write's own first element): 0 when refused,
    // else the number of writes the driver holds.
    virtual int hand(const HostWrite &write, int first, int count) = 0;
    // The number of writes the driver holds.
    virtual int held() = 0;
};

class WriteFeeder {
public:
    // `say` gets each line of a write that did not reach the PLC; by
    // default it goes to standard error.
    explicit WriteFeeder(std::function<void(const QString &)> say = {});

    // Any thread: a write, to go out after those added before it.
    void add(const HostWrite &write);
    // Communication thread, before ComCommunication: settles what the
    // driver no longer holds and hands over what may go.
    void feed(WriteDriver &driver);
    // Communication thread, after DataCom: a write request of `sourceId`
    // finished (its zero-based start and length from the result), good or
    // given up for `why`.
    void finished(int sourceId, int startAddress, int length, bool good, const QString &why);
    // Communication thread, after DataCom: a request of `station` was given up.
    void gaveUp(int station, const QString &why);
    // Instead of gaveUp, when the request given up was a block that the
    // slave refused and whose variables are read exactly from now on: the
    // station answers, so the writes the driver purged with it are offered
    // again.
    void refusedBlock(int station);
    // Nothing waits here or in the driver.
    bool idle();
    // Writes that did not reach the PLC so far.
    int lost();
    // Set before polling: told the end of each write (by its id): written
    // whole, or not, with the reason. Called with the feeder's lock held.
    void setOutcome(std::function<void(int id, bool written, const QString &why)> told) { outcome = std::move(told); }
    // The one set, for a second listener that passes it on.
    const std::function<void(int, bool, const QString &)> &currentOutcome() const { return outcome; }
    // At the end: the writes not confirmed are said as never sent.
    void abandon();

private:
    struct Followed {
        HostWrite write;
        std::vector<bool> confirmed;
        int confirmedCount = 0;
        int offers = 0;
        int confirmedAtHandOver = 0; // to see whether an offer made progress
        long long handedAfterGiveUp = 0; // the last give-up before the hand-over
    };
    struct GiveUp {
        long long number;
        int station;
        QString why;
    };

    bool touchesFollowed(const HostWrite &write) const;
    // Offers the unconfirmed elements; false (and said) when the driver refuses.
    bool offer(WriteDriver &driver, Followed &f);
    void settle(WriteDriver &driver);
    const GiveUp *purgeOf(const Followed &f) const;
    void report(const Followed &f, const QString &why);

    std::function<void(const QString &)> say;
    std::function<void(int, bool, const QString &)> outcome;
    // The mutex held; on leaving, whether writes wait or are followed is
    // noted for the communication thread's checks between exchanges, which
    // then take no lock while there are none.
    class Locked {
    public:
        explicit Locked(WriteFeeder &f) : feeder(f), lock(f.mutex) {}
        ~Locked() { feeder.busy.store(!feeder.waiting.empty() || !feeder.followed.empty(), std::memory_order_release); }
        Locked(const Locked &) = delete;
        Locked &operator=(const Locked &) = delete;

    private:
        WriteFeeder &feeder;
        std::lock_guard<std::mutex> lock;
    };

    std::mutex mutex;
    std::atomic<bool> busy{false};
    std::deque<HostWrite> waiting; // not handed to the driver yet
    std::deque<Followed> followed; // handed over, in that order, not yet settled
    std::vector<GiveUp> giveUps;   // since the oldest write followed was handed over
    long long giveUpCount = 0;
    int lostCount = 0;
};

} // namespace host

#endif
