// The form in which the slave hands its whole requests to libmodbus and
// takes its answers back, through a socket (ReplyPipe).
//
// On POSIX systems libmodbus's RTU context reads and writes any descriptor
// given to modbus_set_socket, so the requests go in as they are. On Windows
// its RTU backend reads and writes only the serial handle it opened itself,
// so there a Modbus TCP context executes them: each RTU request goes in with
// an MBAP header in place of the CRC, and each answer comes back with the
// header taken off and a CRC added, byte for byte the RTU answer.
#ifndef QX768_SIM_LIBMODBUS_FORM_H
#define QX768_SIM_LIBMODBUS_FORM_H

#include <cstdint>
#include <modbus/modbus.h>
#include <vector>

namespace sim {

// A context for requests in the form below; null when libmodbus has none.
modbus_t *newRequestContext();

// An RTU request (station, PDU, CRC) in the context's form.
std::vector<std::uint8_t> toContextForm(const std::vector<std::uint8_t> &rtuRequest);

// The context's answer in RTU form (station, PDU, CRC); empty stays empty.
std::vector<std::uint8_t> toRtuForm(std::vector<std::uint8_t> answer);

} // namespace sim

#endif
