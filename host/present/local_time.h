// Times are kept as milliseconds since the epoch and become local time only
// where they are shown. Finding the zone's offset reads the zone's file, so
// it is looked up once a minute (a zone's offset changes only on a whole
// minute) and the time is shown with that offset.
#ifndef QX768_HOST_LOCAL_TIME_H
#define QX768_HOST_LOCAL_TIME_H

#include <QByteArray>
#include <QDateTime>

namespace host {

// The time in local time, as a time with its offset from UTC (UTC itself
// where the offset is 0).
QDateTime localTime(qint64 msSinceEpoch);
// The same time in ISO 8601 with milliseconds and the offset, as
// csv::timestamp shows it ("2026-12-30T08:15:02.125+01:00", "...Z" in UTC),
// appended without building a date.
void appendIsoTime(qint64 msSinceEpoch, QByteArray &out);

} // namespace host

#endif
