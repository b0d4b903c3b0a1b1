// Every value of one full scan as the systems beyond the poller take it
// (a broker, a time-series database, a dashboard): one record per value,
// with its quality and the time it was read, and the health of each
// station. Built on the main thread from what the communication thread
// published at the end of the scan, and handed to each consumer as one
// shared, immutable snapshot.
//
//   ValueFeed feed(options.variables, stationOf, options.zeroBased, reader);
//   feed.addSink(&mySink);                 // before polling starts
//   ...                                    // the display calls feed.scan(view) once a scan
//   void MySink::take(SnapshotPtr s) { queue it; never block here }
//
// A sink runs on the main thread: it keeps the pointer (or LatestSnapshot
// does) and does its work on a thread of its own.
#ifndef QX768_HOST_VALUE_RECORD_H
#define QX768_HOST_VALUE_RECORD_H

#include "cli/variables.h"
#include "address/value_format.h"
#include "present/scan_view.h"
#include "session/poller.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

namespace northbound {

// good: read on the last exchange of every block that holds it.
// uncertain: the last exchange failed on the way (timeout, CRC, length,
//   bad reply, line down, demoted station); the value is the last good one.
// bad: no value to trust: never read, or the PLC refused the read
//   (exception), or failing without a good reply ever.
enum class Quality { Good, Uncertain, Bad };
// "good", "uncertain", "bad".
const char *qualityKey(Quality quality);

struct ValueRecord {
    QString name;     // the tag's name, or the address form ("hr:101", "7:101"); a value of several: "name[102]"
    int station = 0;  // as the user names it (0 for Modbus TCP unit 0)
    int driverStation = 0; // the driver's number of it (the stand-in for unit 0)
    int area = 0;     // the driver's area code
    int address = 1;  // one-based in the area
    QString table;    // "coil", "di", "ir", "hr"
    QString modbus;   // "hr:101" (0-based with -0)
    QString format;   // "u16", "f32-cdab", ...
    bool isBit = false;
    bool writable = false; // marked so (tag file or pattern); only the MQTT writes use it
    QString unit;          // the tag file's unit=... column; empty: none
    // The value in engineering units (as the table shows it) and as a
    // number (a hex word's value; NaN when there is none). Empty text and
    // NaN when never read.
    QString text;
    double number = 0;
    QVector<quint16> words; // the registers behind it, first register first (empty for bits)
    bool wordsDiffer = false; // the words are not the value itself (32/64-bit, signed, float)
    Quality quality = Quality::Bad;
    QString status;     // the outcome: good, timeout, exception, crc_error, line_down, demoted, never_read, ...
    QString statusText; // "timeout, stale since 10:04:05.120", "exception 2 (illegal data address)", ...
    int exceptionCode = 0;
    qint64 sourceMs = 0; // when the value was read, UTC milliseconds since the epoch; 0: never
    qint64 ageMs = -1;   // the snapshot's time less sourceMs; -1: never read
    int index = 0;       // its place in the snapshot, stable from scan to scan
};

struct StationHealth {
    int station = 0;           // as the user names it
    bool good = false;         // its last exchange was good and it is not demoted
    qint64 demotedUntilMs = 0; // UTC ms since the epoch; 0: not demoted
    QString lastError;         // the last failed exchange's verdict; empty: none
    qint64 lastErrorMs = 0;    // when, UTC ms since the epoch
    StationStats stats;
};

struct ValueSnapshot {
    qint64 scan = 0;   // full scans done
    qint64 timeMs = 0; // when the scan ended, UTC ms since the epoch
    qint64 scanMs = 0; // how long it took
    bool lineDown = false;
    std::vector<ValueRecord> values;
    std::vector<StationHealth> stations; // in the order the poller counts them
};
using SnapshotPtr = std::shared_ptr<const ValueSnapshot>;


// The register image's bytes of a variable, as the driver hands them out.
using ImageReader = std::function<QByteArray(const Variable &variable, int station)>;
// The station a variable uses (its own, or -a).
using StationOf = std::function<int(int typedStation)>;

// The number a value's text shows (address/value_format.h).
using host::valueNumber;

class SnapshotSink {
public:
    virtual ~SnapshotSink() = default;
    // Called on the main thread once a full scan; must not block.
    virtual void take(const SnapshotPtr &snapshot) = 0;
    // The least time between two snapshots it needs (a dashboard's refresh);
    // 0: every scan.
    virtual int minIntervalMs() const { return 0; }
};

// The latest snapshot, for a consumer that asks for it when it wants it
// (an HTTP request): take() swaps a pointer, latest() copies one.
class LatestSnapshot : public SnapshotSink {
public:
    void take(const SnapshotPtr &snapshot) override;
    SnapshotPtr latest() const; // null before the first scan
private:
    mutable std::mutex mutex;
    SnapshotPtr current;
};

class ValueFeed : public ScanObserver {
public:
    ValueFeed(const QList<Variable> &variables, StationOf stationOf, bool zeroBased, ImageReader reader);
    void addSink(SnapshotSink *sink);
    bool active() const override { return !sinks.empty(); }
    // The least of the sinks' minIntervalMs: scans closer than this to the
    // last one built need no snapshot.
    int minIntervalMs() const override;
    // Builds the scan's snapshot and hands it to every sink.
    void scan(const ScanView &view) override;
    // The same snapshot without handing it out (tests, a first publish).
    SnapshotPtr build(const ScanView &view) const;
    // The records' names and addresses before any scan (discovery, help).
    const std::vector<ValueRecord> &layout() const;

private:
    // The entries and records are made when first needed: a poll with no
    // consumer beyond the display never holds them (main thread only).
    void prepare() const;

    struct Entry {
        Variable variable; // of one value
        int station = 0;   // the driver's
        int parent = 0;    // index into `variables` of the variable it is part of
        int part = 0;      // its value within that variable
    };
    QList<Variable> variables;
    StationOf stationOf;
    mutable bool prepared = false;
    mutable std::vector<Entry> entries;
    mutable std::vector<ValueRecord> shape;
    bool zeroBased = false;
    ImageReader reader;
    std::vector<SnapshotSink *> sinks;
};

} // namespace northbound

} // namespace host

#endif
