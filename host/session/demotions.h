// Which stations are demoted: a station that gives up request after request
// is not waited for while the others are read, and is tried again now and
// then. The clock is handed in, so that the policy runs without waiting.
#ifndef QX768_HOST_DEMOTIONS_H
#define QX768_HOST_DEMOTIONS_H

#include "session/verdict.h"

#include <QMap>
#include <QString>

#include <functional>

namespace host {

class Demotions {
public:
    // Milliseconds: `monotonicMs` for the back-off, `epochMs` for what the
    // user is told.
    struct Clock {
        std::function<qint64()> monotonicMs;
        std::function<qint64()> epochMs;
    };
    // The steady clock and the system's time.
    static Clock systemClock();

    // A station that gave up `demoteAfter` requests in a row is demoted (0:
    // never): its frames are answered "no reply" at once, without waiting,
    // for a back-off that starts at `firstMs` and doubles up to `maxMs`,
    // until a probe frame after it has a good reply. Only with several
    // stations, so that one dead station does not slow the others.
    struct Policy {
        int demoteAfter = 2;
        bool severalStations = false;
        int firstMs = 1000;
        int maxMs = 30000;
    };

    Demotions(const Policy &policy, Clock clock);

    // Its frames are not to be sent now. Once the back-off has passed, the
    // next frame goes out as the probe.
    bool isDemoted(int station) const;
    // The verdict of an exchange with the station; true when it demoted the
    // station (again), for the note to the user.
    bool note(int station, Outcome outcome, bool givenUp);
    // Of its current demotion, or of the last while none is (empty, 0 before
    // any): the end in local time (HH:mm:ss) and in milliseconds since the
    // epoch, made once a demotion so that every frame of the station shows it.
    QString until(int station) const;
    // 0 while not demoted since its last good reply.
    qint64 demotedUntilEpochMs(int station) const;

private:
    // A station's run of give-ups and its demotion.
    struct Demotion {
        int giveUpsInARow = 0;
        bool demoted = false;    // demoted at least once since its last good reply
        qint64 untilMs = 0;      // on the monotonic clock; frames go out again from then
        int backOffMs = 0;       // the next back-off
        QString until;           // local time (HH:mm:ss)
        qint64 untilEpochMs = 0;
    };
    bool active() const;

    Policy policy;
    Clock clock;
    QMap<int, Demotion> demotions; // several stations only
};

} // namespace host

#endif
