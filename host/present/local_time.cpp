#include "present/local_time.h"

QDateTime localTime(qint64 ms)
{
    thread_local qint64 minute = -1;
    thread_local int offset = 0;
    const qint64 m = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    if (m != minute) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        minute = m;
    }
    return offset == 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                       : QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}
