// The trend column of the live table: the last values of a numeric variable
// as a short sparkline, one bar per scan, scaled between the lowest and the
// highest value shown. A scan without a good value leaves a blank, so a gap
// in the data is never drawn as a level.
#ifndef QX768_HOST_TREND_H
#define QX768_HOST_TREND_H

#include <QString>

#include <deque>

namespace host {

class Trend {
public:
    explicit Trend(int bars = 16) : width(bars < 1 ? 1 : bars) {}

    // The value of one scan; NaN for a scan without a good value.
    void add(double value);
    // The bars ▁▂▃▄▅▆▇█ (U+2581..U+2588), or with ascii the characters
    // _.-=+*#@; a flat line is drawn at the lowest bar.
    QString render(bool ascii = false) const;

private:
    int width;
    std::deque<double> values;
};

} // namespace host

#endif
