// The slave: one request in, its answer out. Modbus RTU requests of the served
// function codes are executed by libmodbus (modbus_receive, modbus_reply) on
// the station's own mapping; any other function code gets exception 1
// (illegal function), as a Modbus slave answers it. Record frames are
// checked, mapped onto the PLC's areas, served the same way and answered in
// Modbus RTU form.
#ifndef QX768_SIM_SLAVE_H
#define QX768_SIM_SLAVE_H

#include "memory.h"
#include "reply_pipe.h"
#include "request_framer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Slave {
public:
    Slave(Memory &memory, Framing framing); // throws std::runtime_error without libmodbus
    ~Slave();
    Slave(const Slave &) = delete;
    Slave &operator=(const Slave &) = delete;

    // The answer to one whole request, as the framer cut it; empty for none
    // (another station, a broadcast, a bad frame), and then `note` says why.
    std::vector<std::uint8_t> handle(const Frame &request, std::string &note);

private:
    std::vector<std::uint8_t> serveRtu(const Frame &request, std::string &note);
    std::vector<std::uint8_t> serveRecord(const Frame &request, std::string &note);
    std::vector<std::uint8_t> libmodbusReply(const Frame &request, int station, std::string &note);

    Memory &memory;
    Framing framing;
    ReplyPipe pipe;
    modbus_t *ctx = nullptr;
};

} // namespace sim

#endif
