// The command line of the built-in simulator, after the program's name: the
// line it serves, the stations being polled, the framing, and what the
// --sim-* options pass on.
#ifndef QX768_HOST_SIMULATOR_ARGUMENTS_H
#define QX768_HOST_SIMULATOR_ARGUMENTS_H

#include "cli/options.h"

#include <QSet>
#include <QStringList>

namespace host {

QStringList simulatorArguments(const PollOptions &options, const QSet<int> &stations, const QStringList &line);

} // namespace host

#endif
