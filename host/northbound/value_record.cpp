/*
 * Turns the state at the end of a scan into one immutable snapshot and gives the same pointer to
 * every sink. prepare() expands the variables once into two parallel lists, `entries` for reading
 * and `shape` as the record template; build() copies the template and fills in text, quality and
 * station health; scan() hands the result out. The lists have no lock, so a ValueFeed belongs to
 * one thread, while LatestSnapshot has a mutex for readers on others.
 */
#include "northbound/value_record.h"

#include <algorithm>

#include "address/modbus_address.h"
#include "line/unit_zero.h"
#include "present/value_status.h"
#include "protocol/areas.h"

#include <cmath>

namespace host {

namespace northbound {

const char *qualityKey(Quality q)
{
    switch (q) {
    case Quality::Good: return "good";
    case Quality::Uncertain: return "uncertain";
    case Quality::Bad: break;
    }
    return "bad";
}

void LatestSnapshot::take(const SnapshotPtr &snapshot)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The lock covers only the pointer; a reader that copied the previous one keeps that snapshot
    // alive.
    current = snapshot;
}

SnapshotPtr LatestSnapshot::latest() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

namespace {

// A value never read is bad whatever the failure, so that test comes before the switch. One read
// earlier is uncertain after a timeout but bad after an exception, which falls to the default.
Quality qualityOf(const ValueStatus &s)
{
    if (s.good())
        return Quality::Good;
    if (!s.everRead())
        return Quality::Bad;
    switch (s.verdict.outcome) {
    case Outcome::Timeout:
    case Outcome::CrcError:
    case Outcome::WrongLength:
    case Outcome::BadReply:
    case Outcome::LineDown:
    case Outcome::Demoted:
        return Quality::Uncertain;
    default:
        return Quality::Bad;
    }
}

// A signed kind counts as different even at one word: -1 in an i16 has the register word 65535.
bool wordsDiffer(const ValueFormat &f)
{
    return f.kind != Kind::U16 && f.kind != Kind::Hex && f.kind != Kind::Bit;
}

} // namespace

ValueFeed::ValueFeed(const QList<Variable> &vars, StationOf s, bool zb, ImageReader r)
    : variables(vars), stationOf(std::move(s)), zeroBased(zb), reader(std::move(r))
{
}

const std::vector<ValueRecord> &ValueFeed::layout() const
{
    prepare();
    return shape;
}

void ValueFeed::prepare() const
{
    if (prepared)
        return;
    prepared = true;
    for (int i = 0; i < variables.size(); ++i) {
        const Variable &v = variables.at(i);
        for (int k = 0; k < v.count; ++k) {
            // Index i means the same value in `entries` and `shape`, and the parts of a variable
            // stay next to each other; build() relies on both. Variables of 1 and 3 values give
            // four entries with parents 0, 1, 1, 1 and parts 0, 0, 1, 2.
            Entry e;
            e.variable = v.count == 1 ? v : v.value(k, zeroBased);
            e.station = stationOf(v.station);
            e.parent = i;
            e.part = k;
            entries.push_back(e);
            ValueRecord rec;
            rec.name = e.variable.name;
            rec.station = unit_zero::shown(e.station);
            rec.driverStation = e.station;
            rec.area = e.variable.area;
            rec.address = e.variable.address;
            ModbusTable table;
            qint64 reference = 0;
            if (areaToModbus(rec.area, rec.address, zeroBased, table, reference))
                rec.table = tableName(table);
            rec.modbus = modbusText(rec.area, rec.address, zeroBased);
            rec.format = e.variable.format.name();
            rec.isBit = qx768::isBitArea(rec.area);
            rec.writable = v.writable;
            rec.unit = v.unit;
            rec.number = NAN;
            rec.index = static_cast<int>(shape.size());
            shape.push_back(rec);
        }
    }
}

void ValueFeed::addSink(SnapshotSink *sink)
{
    prepare();
    sinks.push_back(sink);
}

int ValueFeed::minIntervalMs() const
{
    // Starting from the first sink keeps the 0 for "no sinks" from winning: 1000 and 250 give 250.
    int least = sinks.empty() ? 0 : sinks.front()->minIntervalMs();
    for (const SnapshotSink *s : sinks)
        least = std::min(least, s->minIntervalMs());
    return least;
}

SnapshotPtr ValueFeed::build(const ScanView &view) const
{
    auto snap = std::make_shared<ValueSnapshot>();
    snap->scan = view.number;
    snap->timeMs = view.timeMs;
    snap->scanMs = view.scanMs;
    snap->lineDown = view.lineDown;
    static const QList<BlockState> noBlocks;
    const QList<BlockState> &blocks = view.blocks != nullptr ? *view.blocks : noBlocks;
    const BlockIndex index(blocks);
    bool anyExact = false;
    for (const BlockState &b : blocks)
        anyExact = anyExact || b.exact;

    prepare();
    snap->values = shape;
    // One image read per variable, cut into its values.
    int parent = -1;
    QByteArray bytes;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        ValueRecord &rec = snap->values[i];
        // Reads only when the parent changes, so `bytes` serves all parts of a variable. When no
        // block is exact, or exactValues returns false, the bytes come from the driver's image.
        if (e.parent != parent) {
            parent = e.parent;
            const Variable &whole = variables.at(parent);
            if (!(anyExact && exactValues(whole, e.station, blocks, bytes)))
                bytes = reader(whole, e.station);
        }
        const ValueFormat &f = e.variable.format;
        // A bit takes one byte and a register two: the third f32 of a variable (part 2) is the 4
        // bytes from offset 8.
        const int width = rec.isBit ? 1 : 2 * f.wordsPerValue();
        const QByteArray own = bytes.mid(e.part * width, width);
        const ValueStatus status = valueStatus(e.variable, e.station, index, view.lineDown);
        rec.quality = qualityOf(status);
        rec.status = outcomeKey(status.verdict.outcome);
        rec.statusText = statusText(status);
        rec.exceptionCode = status.verdict.outcome == Outcome::Exception ? status.verdict.exceptionCode : 0;
        rec.sourceMs = status.readMs;
        // Held at 0 when the read is stamped later than the scan's end.
        rec.ageMs = rec.sourceMs > 0 ? qMax<qint64>(0, view.timeMs - rec.sourceMs) : -1;
        // mid() returns fewer bytes when the image is short; such a value keeps the template's
        // empty text and NaN.
        if (status.everRead() && own.size() == width) {
            rec.text = formatValues(f, own, 1).value(0);
            rec.number = valueNumber(f, rec.text);
            if (!rec.isBit) {
                // The low byte comes first: bytes 0x34 0x12 make the word 0x1234.
                for (int w = 0; w + 1 < own.size(); w += 2)
                    rec.words.append(static_cast<quint16>(static_cast<quint8>(own.at(w)) |
                                                          (static_cast<quint8>(own.at(w + 1)) << 8)));
                rec.wordsDiffer = wordsDiffer(f);
            }
        }
    }

    if (view.stats != nullptr) {
        for (auto it = view.stats->constBegin(); it != view.stats->constEnd(); ++it) {
            StationHealth h;
            h.station = unit_zero::shown(it.key());
            h.stats = it.value();
            if (view.health != nullptr) {
                const StationHealthState s = view.health->value(it.key());
                h.demotedUntilMs = s.demotedUntilMs;
                h.good = s.lastOutcome == Outcome::Good && s.demotedUntilMs == 0 && !view.lineDown;
                // Tested apart from `good`, so a station that is good can still carry its last
                // failure.
                if (s.lastFailure.outcome != Outcome::NeverRead) {
                    h.lastError = verdictText(s.lastFailure);
                    h.lastErrorMs = s.lastFailureMs;
                }
            } else {
                h.good = !view.lineDown;
            }
            snap->stations.push_back(h);
        }
    }
    return snap;
}

void ValueFeed::scan(const ScanView &view)
{
    if (sinks.empty())
        return;
    const SnapshotPtr snap = build(view);
    for (SnapshotSink *s : sinks)
        s->take(snap);
}

} // namespace northbound

} // namespace host
