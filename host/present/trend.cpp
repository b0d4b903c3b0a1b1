/*
 * Keeps the last values of a variable in a sliding window and draws one character for each, scaled
 * anew at every render to the lowest and highest finite value in it.
 */
#include "present/trend.h"

#include <algorithm>
#include <cmath>

namespace host {

void Trend::add(double value)
{
    values.push_back(value);
    while (static_cast<int>(values.size()) > width)
        values.pop_front();
}

QString Trend::render(bool ascii) const
{
    static const char16_t unicodeBars[] = u"\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588";
    static const char asciiBars[] = "_.-=+*#@";
    constexpr int levels = 8;
    double low = INFINITY;
    double high = -INFINITY;
    for (double v : values)
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    QString out;
    for (double v : values) {
        if (!std::isfinite(v)) {
            out += QLatin1Char(' ');
            continue;
        }
        // From 0 to 10, a 5 gets level 4; the 10 would get 8 and is held at 7. Equal ends skip the
        // division by zero.
        const int level =
            high > low ? std::min(levels - 1, static_cast<int>((v - low) / (high - low) * levels)) : 0;
        out += ascii ? QChar(QLatin1Char(asciiBars[level])) : QChar(unicodeBars[level]);
    }
    return out;
}

} // namespace host
