// Modbus TCP on libmodbus's own TCP backend: modbus_tcp_listen and
// modbus_tcp_accept for the connections, modbus_receive for each request,
// modbus_reply on the unit's mapping for its answer. The unit id names the
// station, as behind a gateway; the fault layer sits between libmodbus and
// the connection, as for the serial line.
#ifndef QX768_SIM_MODBUS_TCP_SERVER_H
#define QX768_SIM_MODBUS_TCP_SERVER_H

#include "fault_layer.h"
#include "memory.h"
#include "options.h"
#include "replayer.h"
#include "reply_pipe.h"
#include "traffic_capture.h"

#include <map>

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
    void acceptClient();
    // False when the connection is to be closed.
    bool serveClient(int fd);

    const Options &options;
    Memory &memory;
    FaultLayer &faults;
    TrafficCapture &capture;
    Replayer *replayer;
    ReplyPipe pipe;
    modbus_t *ctx = nullptr;
    int listener = -1;
    std::vector<int> clients;
    std::map<int, int> connectionOf; // descriptor -> number, for the capture
    int connections = 0;
    std::string endpoint;
};

} // namespace sim

#endif
