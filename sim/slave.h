// The slave: requests in, answers out. Modbus RTU requests are served by
// libmodbus (framing check, CRC, exceptions, replies) on the station's own
// mapping; record frames are checked, mapped onto the PLC's areas and served
// the same way, and answered in Modbus RTU form.
#ifndef QX768_SIM_SLAVE_H
#define QX768_SIM_SLAVE_H

#include "memory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Slave {
public:
    Slave(Memory &memory, bool recordFraming);
    ~Slave();
    Slave(const Slave &) = delete;
    Slave &operator=(const Slave &) = delete;

    // The answer to one request; empty for none (another station, a
    // broadcast, a bad frame). `note` says why there is none.
    std::vector<std::uint8_t> handle(const std::vector<std::uint8_t> &request, std::string &note);

private:
    std::vector<std::uint8_t> serveRtu(const std::vector<std::uint8_t> &request, std::string &note);
    std::vector<std::uint8_t> serveRecord(const std::vector<std::uint8_t> &request, std::string &note);
    std::vector<std::uint8_t> libmodbusReply(const std::vector<std::uint8_t> &request, int station,
                                             std::string &note);

    Memory &memory;
    bool record;
    modbus_t *ctx = nullptr;
    int pair[2] = {-1, -1}; // [0] our end, [1] libmodbus's end
};

} // namespace sim

#endif
