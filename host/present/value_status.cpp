#include "present/value_status.h"

#include "protocol/areas.h"

#include <QVector>

#include <algorithm>

namespace host {

BlockIndex::BlockIndex(const QList<BlockState> &blocks)
{
    for (const BlockState &b : blocks) {
        Group &g = groups[b.station * 256 + b.area];
        g.byStart.push_back(&b);
        g.longest = qMax(g.longest, b.length);
    }
    for (Group &g : groups)
        std::stable_sort(g.byStart.begin(), g.byStart.end(),
                         [](const BlockState *a, const BlockState *b) { return a->start < b->start; });
}

void BlockIndex::covering(int station, int area, long long first, long long end,
                          std::vector<const BlockState *> &out) const
{
    out.clear();
    const auto g = groups.constFind(station * 256 + area);
    if (g == groups.constEnd())
        return;
    // No block starting before first - longest reaches first.
    const long long from = first - g->longest;
    auto it = std::lower_bound(g->byStart.begin(), g->byStart.end(), from,
                               [](const BlockState *b, long long s) { return b->start < s; });
    for (; it != g->byStart.end() && (*it)->start < end; ++it)
        if ((*it)->start + (*it)->length > first)
            out.push_back(*it);
}

ValueStatus valueStatus(const Variable &v, int station, const BlockIndex &blocks, bool lineDown)
{
    const long long first = v.address - 1;
    const long long end = first + v.elements();
    thread_local std::vector<const BlockState *> covering;
    blocks.covering(station, v.area, first, end, covering);
    ValueStatus s;
    // Every element must lie in a block that was read.
    long long reached = first;
    for (const BlockState *b : covering)
        if (b->start <= reached)
            reached = qMax(reached, static_cast<long long>(b->start) + b->length);
    if (reached < end)
        return s; // never read
    s.verdict.outcome = Outcome::Good;
    bool allEverGood = true;
    qint64 oldestGoodMs = 0;
    for (const BlockState *b : covering) {
        if (b->last.outcome != Outcome::Good && s.good())
            s.verdict = b->last;
        if (b->lastGoodMs == 0)
            allEverGood = false;
        else if (oldestGoodMs == 0 || b->lastGoodMs < oldestGoodMs)
            oldestGoodMs = b->lastGoodMs;
    }
    if (lineDown)
        s.verdict = Verdict{Outcome::LineDown, 0, 0, 0, QString()};
    if (allEverGood)
        s.readMs = oldestGoodMs;
    // Local time only for a value shown as stale.
    if (!s.good() && allEverGood && oldestGoodMs != 0)
        s.staleSince = QDateTime::fromMSecsSinceEpoch(oldestGoodMs);
    return s;
}

ValueStatus valueStatus(const Variable &v, int station, const QList<BlockState> &blocks, bool lineDown)
{
    return valueStatus(v, station, BlockIndex(blocks), lineDown);
}

bool exactValues(const Variable &v, int station, const QList<BlockState> &blocks, QByteArray &values)
{
    const long long first = v.address - 1;
    const long long n = v.elements();
    const int width = qx768::isBitArea(v.area) ? 1 : 2;
    QVector<bool> covered(static_cast<int>(n), false);
    values = QByteArray(static_cast<int>(n * width), '\0');
    for (const BlockState &b : blocks) {
        if (!b.exact || b.station != station || b.area != v.area)
            continue;
        const long long from = qMax(first, static_cast<long long>(b.start));
        const long long to = qMin(first + n, static_cast<long long>(b.start) + b.length);
        for (long long e = from; e < to; ++e) {
            covered[static_cast<int>(e - first)] = true;
            for (int k = 0; k < width; ++k) {
                const long long at = (e - b.start) * width + k;
                if (at < b.values.size())
                    values[static_cast<int>((e - first) * width + k)] = b.values.at(static_cast<int>(at));
            }
        }
    }
    return !covered.contains(false);
}

QString statusText(const ValueStatus &s, int width)
{
    if (s.waiting && s.verdict.outcome == Outcome::NeverRead)
        return QStringLiteral("waiting");
    const bool stale = !s.good() && s.staleSince.isValid();
    return statusLine(s.verdict, stale ? s.staleSince.toString(QStringLiteral("HH:mm:ss.zzz")) : QString(), width);
}

} // namespace host
