// Times on the command line: a number of milliseconds, or a number with its
// unit, "500ms", "0.5s", "2min".
#ifndef QX768_HOST_DURATIONS_H
#define QX768_HOST_DURATIONS_H

#include <QString>

namespace host {

// Milliseconds from `text` (a bare number counts as milliseconds), within
// low..high; false with a message that names `option`, the units and the
// range.
bool parseMilliseconds(const QString &option, const QString &text, qint64 low, qint64 high, int &ms,
                       QString &error);

// The same, a bare number counting as seconds (as mbpoll's -o takes it).
bool parseSeconds(const QString &option, const QString &text, qint64 low, qint64 high, int &ms, QString &error);

} // namespace host

#endif
