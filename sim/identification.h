// Who the simulator says it is: its version, and its answer to function 17
// (report server id), which libmodbus would otherwise fill with its own name.
#ifndef QX768_SIM_IDENTIFICATION_H
#define QX768_SIM_IDENTIFICATION_H

#include <cstdint>
#include <vector>

namespace sim {

const char *simulatorVersion();

// The PDU answering function 17 for `station`, function code first (no
// station byte, CRC or MBAP header: the transport adds its own).
std::vector<std::uint8_t> reportServerIdPdu(int station);

} // namespace sim

#endif
