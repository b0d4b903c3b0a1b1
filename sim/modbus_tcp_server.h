// Modbus TCP: modbus_tcp_listen for the socket, the clients served side by
// side (client_pool.h), each request cut by its MBAP length and answered by
// modbus_reply on the unit's mapping. The unit id names the station, as
// behind a gateway; units 0 and 255 are the device itself unless told to
// act as a gateway (--tcp-units). The fault layer sits between libmodbus and
// the connection, as for the serial line.
#ifndef QX768_SIM_MODBUS_TCP_SERVER_H
#define QX768_SIM_MODBUS_TCP_SERVER_H

#include "client_pool.h"
#include "fault_layer.h"
#include "memory.h"
#include "options.h"
#include "replayer.h"
#include "reply_pipe.h"
#include "traffic_capture.h"

#include <string>
#include <vector>

namespace sim {

class ModbusTcpServer {
public:
    // With a replayer, it answers instead of the memory.
    ModbusTcpServer(const Options &options, Memory &memory, FaultLayer &faults, TrafficCapture &capture,
                    Replayer *replayer);
    ~ModbusTcpServer();
    ModbusTcpServer(const ModbusTcpServer &) = delete;
    ModbusTcpServer &operator=(const ModbusTcpServer &) = delete;

    // Binds and listens; on failure returns false with a one-line message.
    bool open(std::string &error);
    // ADDR:PORT as bound (the port the system chose, when asked for 0).
    std::string name() const { return endpoint; }
    // Serves until `stopFd` becomes readable (0), or the listener fails (1).
    int run(int stopFd);

private:
    // Cuts whole requests from what came; false when the stream cannot be
    // followed and the connection is to be closed.
    bool received(Client &client, const std::uint8_t *bytes, std::size_t count);
    bool serve(Client &client, const std::vector<std::uint8_t> &adu, std::size_t libmodbusLength);
    // The station a unit id is served as; -1: none, 0: the broadcast.
    int stationOf(int unit) const;

    const Options &options;
    Memory &memory;
    FaultLayer &faults;
    TrafficCapture &capture;
    Replayer *replayer;
    ReplyPipe pipe;
    modbus_t *ctx = nullptr;
    int listener = -1;
    ClientPool *pool = nullptr;
    std::string endpoint;
};

} // namespace sim

#endif
