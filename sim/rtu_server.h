// Serves a serial line (a pseudo-terminal, a serial port) or RTU frames in
// TCP streams: bytes are cut into requests, each is answered by the slave.
// TCP clients are served side by side (client_pool.h), each with its own
// framer.
#ifndef QX768_SIM_RTU_SERVER_H
#define QX768_SIM_RTU_SERVER_H

#include "answer_sender.h"
#include "client_pool.h"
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
    // A serial line, whichever system's.
    int runSerial(int stopFd);
    // Answers `request` on the serial line.
    void serve(const Frame &request, int stopFd);
    // TCP clients.
    int runTcp(int stopFd);
    // The slave's or the replay's answer to `request`, planned for `to`.
    std::vector<Outgoing> answer(const AnswerLine &to, const Frame &request);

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
