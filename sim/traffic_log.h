// The --verbose log: one line per request or answer on standard error, with
// the time, the direction, the bytes in hexadecimal and a note.
#ifndef QX768_SIM_TRAFFIC_LOG_H
#define QX768_SIM_TRAFFIC_LOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

void logTraffic(const char *direction, const std::vector<std::uint8_t> &bytes, const std::string &note);

} // namespace sim

#endif
