/*
 * Turns milliseconds since the epoch into local time, as a QDateTime or as ISO text. Both ways
 * take the offset from offsetAt, which keeps the last one per thread and so needs no lock. The
 * text is then worked out by plain arithmetic on the shifted time, with civilDate for the date.
 */
#include "present/local_time.h"

#include <limits>
#include <cstdlib>

namespace host {

namespace {

// The offset from UTC in seconds at `ms`, looked up once a minute.
int offsetAt(qint64 ms)
{
    // No time can fall in this minute, so the first call on a thread looks the offset up.
    thread_local qint64 minute = std::numeric_limits<qint64>::min();
    thread_local int offset = 0;
    // Rounded down also before 1970: -1 ms belongs to minute -1, not to minute 0.
    const qint64 m = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    if (m != minute) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        minute = m;
    }
    return offset;
}

// Year, month and day of a day counted from 1970-01-01 (the proleptic
// Gregorian calendar).
void civilDate(qint64 days, qint64 &year, int &month, int &day)
{
    // Days are recounted from 1 March of year 0, which puts the leap day at the end of a year, and
    // split into eras of 400 years (146097 days). Day 0 becomes 719468: era 4, year 369 of it, day
    // 306, which gives 1 January 1970.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

QDateTime localTime(qint64 ms)
{
    const int offset = offsetAt(ms);
    return offset == 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                       : QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}

void appendIsoTime(qint64 ms, QByteArray &out)
{
    const int offset = offsetAt(ms);
    const qint64 local = ms + 1000LL * offset;
    // Rounded down, so that inDay is not negative and digits gets no negative value.
    const qint64 days = (local >= 0 ? local : local - 86399999) / 86400000;
    const qint64 inDay = local - days * 86400000;
    qint64 year = 0;
    int month = 0, day = 0;
    civilDate(days, year, month, day);
    // Fixed-width fields, written digit by digit (no formatting call: this
    // runs for every scan shown).
    char text[32];
    int n = 0;
    const auto digits = [&](qint64 v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10)
            text[n + i] = static_cast<char>('0' + v % 10);
        n += width;
    };
    const auto put = [&](char c) { text[n++] = c; };
    digits(year, 4);
    put('-');
    digits(month, 2);
    put('-');
    digits(day, 2);
    put('T');
    digits(inDay / 3600000, 2);
    put(':');
    digits(inDay / 60000 % 60, 2);
    put(':');
    digits(inDay / 1000 % 60, 2);
    put('.');
    digits(inDay % 1000, 3);
    if (offset == 0) {
        put('Z');
    } else {
        // The sign is written apart from the size: -12600 seconds gives "-03:30".
        put(offset < 0 ? '-' : '+');
        digits(std::abs(offset) / 3600, 2);
        put(':');
        digits(std::abs(offset) / 60 % 60, 2);
    }
    out.append(text, n);
}

} // namespace host
