// What a bound, listening socket is reached at, for the line's and the
// Modbus TCP server's start-up line: the port is the one the system chose
// when port 0 was asked for.
#ifndef QX768_SIM_LISTENING_ENDPOINT_H
#define QX768_SIM_LISTENING_ENDPOINT_H

#include <string>

namespace sim {

// ADDRESS:PORT of `listener` into `endpoint`; false with `error` when the
// socket cannot be named.
bool listeningEndpoint(int listener, const std::string &address, std::string &endpoint, std::string &error);

} // namespace sim

#endif
