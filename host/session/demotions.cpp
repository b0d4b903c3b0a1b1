#include "session/demotions.h"

#include <QDateTime>

#include <chrono>

namespace host {

Demotions::Clock Demotions::systemClock()
{
    return Clock{[] {
                     return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count());
                 },
                 [] { return QDateTime::currentMSecsSinceEpoch(); }};
}

Demotions::Demotions(const Policy &p, Clock c) : policy(p), clock(std::move(c)) {}

bool Demotions::active() const
{
    return policy.demoteAfter > 0 && policy.severalStations;
}

bool Demotions::isDemoted(int station) const
{
    if (!active())
        return false;
    const auto it = demotions.constFind(station);
    return it != demotions.constEnd() && it->demoted && clock.monotonicMs() < it->untilMs;
}

// Give-ups in a row demote a station; once demoted, every failed probe
// demotes it again for twice as long, and a good reply ends it. An
// exception is the station's own answer: it is alive.
bool Demotions::note(int station, Outcome outcome, bool givenUp)
{
    if (!active())
        return false;
    Demotion &d = demotions[station];
    if (outcome == Outcome::Good || outcome == Outcome::Exception) {
        d = Demotion();
        return false;
    }
    if (givenUp)
        ++d.giveUpsInARow;
    if (!(d.demoted || d.giveUpsInARow >= policy.demoteAfter))
        return false;
    if (!d.demoted)
        d.backOffMs = policy.firstMs;
    d.demoted = true;
    d.untilMs = clock.monotonicMs() + d.backOffMs;
    d.untilEpochMs = clock.epochMs() + d.backOffMs;
    d.until = QDateTime::fromMSecsSinceEpoch(d.untilEpochMs).toString(QStringLiteral("HH:mm:ss"));
    d.backOffMs = qMin(2 * d.backOffMs, policy.maxMs);
    return true;
}

QString Demotions::until(int station) const
{
    return demotions.value(station).until;
}

qint64 Demotions::demotedUntilEpochMs(int station) const
{
    const auto d = demotions.constFind(station);
    return d != demotions.constEnd() && d->demoted ? d->untilEpochMs : 0;
}

} // namespace host
