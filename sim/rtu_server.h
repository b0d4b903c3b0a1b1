// Serves a serial line (a pseudo-terminal, a serial port, or RTU frames in a
// TCP stream): bytes are cut into requests, each is answered by the slave.
#ifndef QX768_SIM_RTU_SERVER_H
#define QX768_SIM_RTU_SERVER_H

#include "fault_layer.h"
#include "line.h"
#include "memory.h"
#include "options.h"
#include "replayer.h"
#include "request_framer.h"
#include "slave.h"
#include "traffic_capture.h"

namespace sim {

class RtuServer {
public:
    // With a replayer, it answers instead of the memory.
    RtuServer(const Options &options, Line &line, Memory &memory, FaultLayer &faults, TrafficCapture &capture,
              Replayer *replayer);
    // Serves until `stopFd` becomes readable (0) or the line fails (1).
    int run(int stopFd);

private:
    bool readLine();
    void serve(const Frame &request);

    const Options &options;
    Line &line;
    FaultLayer &faults;
    TrafficCapture &capture;
    Replayer *replayer;
    Slave slave;
    RequestFramer framer;
};

} // namespace sim

#endif
