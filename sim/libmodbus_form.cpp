#include "libmodbus_form.h"

#ifdef _WIN32
#include "protocol/crc16.h"

#include <algorithm>
#include <modbus/modbus-tcp.h>
#else
#include <modbus/modbus-rtu.h>
#endif

namespace sim {

#ifdef _WIN32

namespace {

// The MBAP header that stands before the station and the PDU:
//
//  offset  value
//   0-1    transaction id, 0
//   2-3    protocol id, 0
//   4-5    length of the station and the PDU, big-endian
//   6      the station (unit id)
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kHeaderBeforeUnit = 6;
constexpr std::size_t kCrcLength = 2;

} // namespace

modbus_t *newRequestContext() { return modbus_new_tcp("127.0.0.1", 502); }

std::vector<std::uint8_t> toContextForm(const std::vector<std::uint8_t> &rtu)
{
    const std::size_t unitAndPdu = rtu.size() >= kCrcLength ? rtu.size() - kCrcLength : 0;
    std::vector<std::uint8_t> framed(kHeaderBeforeUnit + unitAndPdu, 0);
    framed[kLengthAt] = static_cast<std::uint8_t>(unitAndPdu >> 8);
    framed[kLengthAt + 1] = static_cast<std::uint8_t>(unitAndPdu);
    std::copy(rtu.begin(), rtu.begin() + static_cast<std::ptrdiff_t>(unitAndPdu),
              framed.begin() + static_cast<std::ptrdiff_t>(kHeaderBeforeUnit));
    return framed;
}

std::vector<std::uint8_t> toRtuForm(std::vector<std::uint8_t> answer)
{
    if (answer.size() <= kHeaderBeforeUnit)
        return {};
    answer.erase(answer.begin(), answer.begin() + kHeaderBeforeUnit);
    qx768::appendCrc(answer);
    return answer;
}

#else

modbus_t *newRequestContext() { return modbus_new_rtu("/dev/null", 19200, 'N', 8, 1); }

std::vector<std::uint8_t> toContextForm(const std::vector<std::uint8_t> &rtu) { return rtu; }

std::vector<std::uint8_t> toRtuForm(std::vector<std::uint8_t> answer) { return answer; }

#endif

} // namespace sim
