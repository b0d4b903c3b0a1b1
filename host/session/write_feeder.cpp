#include "session/write_feeder.h"

#include "address/areas.h"
#include "session/driver_session.h"

#include <cstdio>

namespace {

bool sameBlock(const WritePiece &a, const WritePiece &b)
{
    return a.station == b.station && a.area == b.area && a.address == b.address && a.length == b.length;
}

} // namespace

void WriteFeeder::add(const std::deque<WritePiece> &pieces)
{
    std::lock_guard<std::mutex> lock(mutex);
    waiting.insert(waiting.end(), pieces.begin(), pieces.end());
}

void WriteFeeder::feed(DriverApi &api)
{
    std::lock_guard<std::mutex> lock(mutex);
    while (!waiting.empty() && static_cast<int>(inDriver.size()) < kDriverQueueLimit) {
        const WritePiece &piece = waiting.front();
        // The driver would merge this into a queued request of the same
        // block (all but the first are compared): wait until it has gone.
        bool blocked = false;
        for (size_t i = 1; i < inDriver.size() && !blocked; ++i)
            blocked = sameBlock(inDriver[i], piece);
        if (blocked)
            break;
        const QString address = QString::number(piece.address);
        const int before = static_cast<int>(inDriver.size());
        const int after = api.SetRegisterData(&piece.label, piece.area, &address, piece.station, &piece.data,
                                              piece.length, kWriteSourceKind, piece.id);
        if (after == before + 1)
            inDriver.push_back(piece);
        else
            report(piece, after == 0 ? QStringLiteral("refused by the driver")
                                     : QStringLiteral("dropped by the driver (its write queue is full)"));
        waiting.pop_front();
    }
}

void WriteFeeder::writeEnded(bool good, const QString &why)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (inDriver.empty())
        return;
    if (!good)
        report(inDriver.front(), QStringLiteral("given up: %1").arg(why));
    inDriver.pop_front();
}

void WriteFeeder::purged(int station, const QString &why)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = inDriver.begin(); it != inDriver.end();) {
        if (multiStation && it->station != station) {
            ++it;
            continue;
        }
        report(*it, QStringLiteral("purged by the driver after station %1 gave up a request (%2)").arg(station).arg(why));
        it = inDriver.erase(it);
    }
}

bool WriteFeeder::idle()
{
    std::lock_guard<std::mutex> lock(mutex);
    return waiting.empty() && inDriver.empty();
}

int WriteFeeder::lost()
{
    std::lock_guard<std::mutex> lock(mutex);
    return lostCount;
}

void WriteFeeder::abandon()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const WritePiece &p : inDriver)
        report(p, QStringLiteral("not sent before qx768-poll ended"));
    for (const WritePiece &p : waiting)
        report(p, QStringLiteral("not sent before qx768-poll ended"));
    inDriver.clear();
    waiting.clear();
}

void WriteFeeder::report(const WritePiece &p, const QString &why)
{
    ++lostCount;
    const QString what = p.length == 1 ? QStringLiteral("%1 %2").arg(areaUnit(p.area).chopped(1)).arg(p.address)
                                       : QStringLiteral("%1 %2..%3").arg(areaUnit(p.area)).arg(p.address).arg(p.address + p.length - 1);
    std::fprintf(stderr, "qx768-poll: write %s (%s of area %d, station %d) did not reach the PLC: %s\n",
                 qPrintable(p.label), qPrintable(what), p.area, p.station, qPrintable(why));
}
