// How long a Modbus RTU request and its reply are, by function code: one
// home for the framer that cuts requests from a line and for the replay
// that tells requests from replies in a capture without directions.
#ifndef QX768_SIM_REQUEST_SHAPES_H
#define QX768_SIM_REQUEST_SHAPES_H

#include <cstddef>
#include <cstdint>

namespace sim {

// The length of an RTU request of a served function code, 0 for any other
// code or when fewer than the bytes that tell it are given.
std::size_t rtuRequestLength(const std::uint8_t *bytes, std::size_t count);

// Whether the slave knows the function's request length.
bool servedFunction(int function);
// Whether the function's request carries a byte count (15, 16, 23).
bool requestHasByteCount(int function);

// The length of the normal reply to a whole RTU request, 0 when its
// function's reply has no length known from the request alone.
std::size_t rtuReplyLength(const std::uint8_t *request, std::size_t count);

} // namespace sim

#endif
