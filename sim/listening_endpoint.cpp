#include "listening_endpoint.h"

#include "sockets.h"

namespace sim {

bool listeningEndpoint(int listener, const std::string &address, std::string &endpoint, std::string &error)
{
    sockaddr_in bound{};
    socket_length size = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &size) != 0) {
        error = "cannot name the listening socket: " + socketErrorText();
        return false;
    }
    endpoint = address + ":" + std::to_string(ntohs(bound.sin_port));
    return true;
}

} // namespace sim
