// Who the simulator says it is: its version, its answer to function 17
// (report server id), which libmodbus would otherwise fill with its own name,
// and its device identification (function 43, MEI type 14), which libmodbus
// does not serve.
#ifndef QX768_SIM_IDENTIFICATION_H
#define QX768_SIM_IDENTIFICATION_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

const char *simulatorVersion();

// The PDU answering function 17 for `station`, function code first (no
// station byte, CRC or MBAP header: the transport adds its own).
std::vector<std::uint8_t> reportServerIdPdu(int station);

// Object ids of the device identification.
constexpr int kObjectVendorName = 0;
constexpr int kObjectProductCode = 1;
constexpr int kObjectRevision = 2;
constexpr int kObjectVendorUrl = 3;
constexpr int kObjectProductName = 4;
constexpr int kObjectModelName = 5;
constexpr int kObjectApplicationName = 6;
// The most objects' bytes of one reply: past it, "more follows".
constexpr std::size_t kMaxPdu = 253;

// The simulator's own objects, with `overrides` laid over them (an empty
// text removes an object).
std::map<int, std::string> identityObjects(const std::map<int, std::string> &overrides);

// The PDU answering a function 43 request PDU (function code first, as
// `request` of `size` bytes), from `objects`: the objects asked for, as many
// as fit, or an exception.
std::vector<std::uint8_t> deviceIdentificationPdu(const std::map<int, std::string> &objects,
                                                  const std::uint8_t *request, std::size_t size);

// The PDU of an exception answer to `function`.
std::vector<std::uint8_t> exceptionPdu(int function, int code);

} // namespace sim

#endif
