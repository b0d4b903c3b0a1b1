#include "identification.h"

#include <string>

namespace sim {

namespace {

constexpr std::uint8_t kReportServerId = 17;
constexpr std::uint8_t kRunIndicatorOn = 0xFF;
constexpr char kDeviceText[] = "QX768 PLC simulator qx768-sim ";

} // namespace

const char *simulatorVersion() { return QX768_VERSION; }

// The answer to report server id:
//
//  offset  value
//   0      11 (function 17)
//   1      byte count n of what follows
//   2      server id: the station answering
//   3      run indicator, FF (running)
//   4..    the device text, ASCII, with the version
std::vector<std::uint8_t> reportServerIdPdu(int station)
{
    const std::string text = std::string(kDeviceText) + simulatorVersion();
    std::string pdu;
    pdu += static_cast<char>(kReportServerId);
    pdu += static_cast<char>(2 + text.size());
    pdu += static_cast<char>(station);
    pdu += static_cast<char>(kRunIndicatorOn);
    pdu += text;
    return std::vector<std::uint8_t>(pdu.begin(), pdu.end());
}

} // namespace sim
