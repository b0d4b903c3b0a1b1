/*
 * Translates whole frames between RTU and the form the libmodbus context exchanges, and creates
 * that context. On Windows the CRC gives way to an MBAP header on the way in and is computed anew
 * on the way out; elsewhere frames pass unchanged.
 */
#include "libmodbus_form.h"

#ifdef _WIN32
#include "protocol/crc16.h"
#include "protocol/mbap.h"

#include <modbus/modbus-tcp.h>
#else
#include <modbus/modbus-rtu.h>
#endif

namespace sim {

#ifdef _WIN32

namespace {

// The MBAP header (transaction id 0) stands before the station and the PDU.
constexpr std::size_t kHeaderBeforeUnit = qx768::kMbapUnitAt;
constexpr std::size_t kCrcLength = 2;

} // namespace

// Creating the context only stores the address and port; no connection is made until
// modbus_connect.
modbus_t *newRequestContext() { return modbus_new_tcp("127.0.0.1", qx768::kModbusTcpPort); }

std::vector<std::uint8_t> toContextForm(const std::vector<std::uint8_t> &rtu)
{
    // An 8-byte read request leaves 6: the station and 5 PDU bytes, which is also the MBAP length.
    const std::size_t unitAndPdu = rtu.size() >= kCrcLength ? rtu.size() - kCrcLength : 0;
    // Too short to hold a station: the header up to its unit id, all zero.
    if (unitAndPdu == 0)
        return std::vector<std::uint8_t>(kHeaderBeforeUnit, 0);
    qx768::MbapHeader header;
    header.length = static_cast<std::uint16_t>(unitAndPdu);
    header.unit = rtu[0];
    std::vector<std::uint8_t> framed;
    framed.reserve(kHeaderBeforeUnit + unitAndPdu);
    qx768::appendMbap(framed, header);
    // Starts at byte 1 because the station already went in as the header's unit id.
    framed.insert(framed.end(), rtu.begin() + 1, rtu.begin() + static_cast<std::ptrdiff_t>(unitAndPdu));
    return framed;
}

std::vector<std::uint8_t> toRtuForm(std::vector<std::uint8_t> answer)
{
    // With nothing after the header the result is empty, not a lone CRC.
    if (answer.size() <= kHeaderBeforeUnit)
        return {};
    answer.erase(answer.begin(), answer.begin() + kHeaderBeforeUnit);
    qx768::appendCrc(answer);
    return answer;
}

#else

// The device path is only stored here; modbus_connect would be what opens it.
modbus_t *newRequestContext() { return modbus_new_rtu("/dev/null", 19200, 'N', 8, 1); }

std::vector<std::uint8_t> toContextForm(const std::vector<std::uint8_t> &rtu) { return rtu; }

std::vector<std::uint8_t> toRtuForm(std::vector<std::uint8_t> answer) { return answer; }

#endif

} // namespace sim
