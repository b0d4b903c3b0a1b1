/*
 * Turns a time typed on the command line into whole milliseconds. Both public functions go through
 * parseTime() and differ just in what a bare number counts as and in the unit name shown in the
 * message.
 */
#include "cli/durations.h"

#include <cmath>

namespace host {

namespace {

const struct {
    const char *suffix;
    double ms;
} kUnits[] = {{"ms", 1}, {"min", 60000}, {"s", 1000}}; // first match wins: "ms" before "s"

// Whole seconds from 1000 ms up read as seconds: 2000 gives "2 s", 1500 stays "1500 ms" and 0 is
// "0 ms".
QString rangeText(qint64 ms)
{
    return ms % 1000 == 0 && ms >= 1000 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

// A time in ms from `text`; a bare number is in units of `bareMs` ms, named
// `bareName` in the message.
bool parseTime(const QString &option, const QString &text, qint64 low, qint64 high, double bareMs,
               const char *bareName, int &ms, QString &error)
{
    QString number = text.trimmed().toLower();
    double scale = bareMs;
    for (const auto &u : kUnits)
        if (number.endsWith(QLatin1String(u.suffix))) {
            number.chop(static_cast<int>(qstrlen(u.suffix)));
            scale = u.ms;
            break;
        }
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok) * scale;
    const double rounded = std::round(value);
    // The product must be whole to within 1e-6, which absorbs the rounding of a decimal fraction:
    // 0.5s gives 500, while 0.0005s gives 0.5 and is refused. ms keeps its old value on failure.
    if (!ok || !std::isfinite(value) || std::fabs(value - rounded) > 1e-6 || rounded < static_cast<double>(low) ||
        rounded > static_cast<double>(high)) {
        error = QStringLiteral("%1: '%2' is not a time from %3 to %4 (a number of %5, or with its unit: "
                               "500ms, 0.5s, 2min)")
                    .arg(option, text, rangeText(low), rangeText(high), QLatin1String(bareName));
        return false;
    }
    ms = static_cast<int>(rounded);
    return true;
}

} // namespace

bool parseMilliseconds(const QString &option, const QString &text, qint64 low, qint64 high, int &ms,
                       QString &error)
{
    return parseTime(option, text, low, high, 1, "milliseconds", ms, error);
}

bool parseSeconds(const QString &option, const QString &text, qint64 low, qint64 high, int &ms, QString &error)
{
    return parseTime(option, text, low, high, 1000, "seconds", ms, error);
}

} // namespace host
