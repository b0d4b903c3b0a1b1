// The slave: one request in, its answer out. Modbus RTU requests of the served
// function codes are executed by libmodbus (modbus_receive, modbus_reply) on
// the station's own mapping; any other function code gets exception 1
// (illegal function), as a Modbus slave answers it. Record frames are
// checked, mapped onto the PLC's areas, served the same way and answered in
// Modbus RTU form. Function 17 and 43 (device identification) are answered
// by the simulator itself, and the functions its profile refuses with
// exception 1.
#ifndef QX768_SIM_SLAVE_H
#define QX768_SIM_SLAVE_H

#include "device_profile.h"
#include "memory.h"
#include "reply_pipe.h"
#include "request_framer.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Slave {
public:
    // Throws std::runtime_error without libmodbus.
    Slave(Memory &memory, Framing framing, const DeviceProfile &profile = DeviceProfile{});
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

    // An answer of the simulator's own: a refused function, the device
    // identification; empty for a request libmodbus answers.
    std::vector<std::uint8_t> ownAnswer(const Frame &request, int station);

    Memory &memory;
    Framing framing;
    std::set<int> refused;
    std::map<int, std::string> identity;
    ReplyPipe pipe;
    modbus_t *ctx = nullptr;
};

} // namespace sim

#endif
