#include "present/value_status.h"

#include "protocol/areas.h"

#include <QVector>

#include <algorithm>

ValueStatus valueStatus(const Variable &v, int station, const QList<BlockState> &blocks, bool lineDown)
{
    const long long first = v.address - 1;
    const long long end = first + v.elements();
    QList<const BlockState *> covering;
    for (const BlockState &b : blocks)
        if (b.station == station && b.area == v.area && b.start < end && b.start + b.length > first)
            covering.append(&b);
    std::sort(covering.begin(), covering.end(), [](const BlockState *a, const BlockState *b) { return a->start < b->start; });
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
    for (const BlockState *b : covering) {
        if (b->last.outcome != Outcome::Good && s.good())
            s.verdict = b->last;
        if (!b->lastGood.isValid())
            allEverGood = false;
        else if (!s.staleSince.isValid() || b->lastGood < s.staleSince)
            s.staleSince = b->lastGood;
    }
    if (lineDown)
        s.verdict = Verdict{Outcome::LineDown, 0, 0, 0, QString()};
    if (!allEverGood)
        s.staleSince = QDateTime();
    if (s.good())
        s.staleSince = QDateTime();
    return s;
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

QString statusText(const ValueStatus &s)
{
    QString text = verdictText(s.verdict);
    if (!s.good() && s.staleSince.isValid())
        text += QStringLiteral(", stale since %1").arg(s.staleSince.toString(QStringLiteral("HH:mm:ss.zzz")));
    return text;
}
