/*
 * Turns the poll options and the stations into the simulator's arguments, starting from the line
 * arguments the caller gives.
 */
#include "session/simulator_arguments.h"

#include "protocol/stations.h"

#include <algorithm>

namespace host {

QStringList simulatorArguments(const PollOptions &o, const QSet<int> &stations, const QStringList &line)
{
    QList<int> sorted;
    for (int s : stations)
        if (qx768::isModbusStation(s))
            sorted << s;
    // A QSet has no fixed order; sorted, the same stations give the same command line, so {5, 1}
    // becomes "1,5".
    std::sort(sorted.begin(), sorted.end());
    QStringList list;
    for (int s : sorted)
        list << QString::number(s);
    QStringList args = line;
    if (!list.isEmpty())
        args << QStringLiteral("--stations") << list.join(QLatin1Char(','));
    if (o.recordFraming)
        args << QStringLiteral("--record-framing");
    if (o.simVerbose)
        args << QStringLiteral("--verbose");
    args << o.simArguments;
    return args;
}

} // namespace host
