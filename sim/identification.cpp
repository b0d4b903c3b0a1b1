#include "identification.h"
#include "protocol/functions.h"

#include <algorithm>
#include <string>

namespace sim {

namespace {

constexpr std::uint8_t kRunIndicatorOn = 0xFF;
constexpr char kDeviceText[] = "QX768 PLC simulator qx768-sim ";

constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr int kIllegalFunction = 1;
constexpr int kIllegalDataAddress = 2;
constexpr int kIllegalDataValue = 3;

// Read device id codes: stream access to the basic, regular or extended
// objects, or one object alone.
constexpr int kBasicStream = 1;
constexpr int kRegularStream = 2;
constexpr int kExtendedStream = 3;
constexpr int kIndividual = 4;
constexpr int kLastBasic = 2;
constexpr int kLastRegular = 0x7F;
constexpr int kLastExtended = 0xFF;
// Conformity level: the highest category present, with 0x80 for
// individual access, which is always served.
constexpr std::uint8_t kIndividualAccess = 0x80;
constexpr std::uint8_t kMoreFollows = 0xFF;
constexpr std::size_t kRequestPdu = 4;
constexpr std::size_t kReplyHeader = 7; // function .. number of objects
constexpr std::size_t kObjectHeader = 2; // id, length

int lastOfCategory(int code)
{
    return code == kBasicStream ? kLastBasic : code == kRegularStream ? kLastRegular : kLastExtended;
}

std::uint8_t conformity(const std::map<int, std::string> &objects)
{
    int level = kBasicStream;
    for (const auto &o : objects) {
        if (o.first > kLastRegular)
            level = kExtendedStream;
        else if (o.first > kLastBasic)
            level = std::max(level, kRegularStream);
    }
    return static_cast<std::uint8_t>(kIndividualAccess | level);
}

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
    pdu += static_cast<char>(qx768::kFunctionReportServerId);
    pdu += static_cast<char>(2 + text.size());
    pdu += static_cast<char>(station);
    pdu += static_cast<char>(kRunIndicatorOn);
    pdu += text;
    return std::vector<std::uint8_t>(pdu.begin(), pdu.end());
}

std::vector<std::uint8_t> exceptionPdu(int function, int code)
{
    return {static_cast<std::uint8_t>(function | kExceptionFlag), static_cast<std::uint8_t>(code)};
}

std::map<int, std::string> identityObjects(const std::map<int, std::string> &overrides)
{
    std::map<int, std::string> objects = {
        {kObjectVendorName, "Ostrel"},
        {kObjectProductCode, "QX768-SIM"},
        {kObjectRevision, simulatorVersion()},
        {kObjectProductName, "QX768 PLC simulator"},
        {kObjectModelName, "qx768-sim"},
    };
    for (const auto &o : overrides) {
        if (o.second.empty())
            objects.erase(o.first);
        else
            objects[o.first] = o.second;
    }
    return objects;
}

// Read device identification, request and answer (PDUs):
//
//  request  2B 0E code object          code 1 basic, 2 regular, 3 extended
//                                      stream from `object`; 4 that object
//  answer   2B 0E code conformity more next n, then n times: id length text
//
// A stream answer holds the category's objects from `object` (from the
// first when `object` is none of them) as far as they fit 253 bytes; when
// more are left, `more` is FF and `next` the id to ask for next.
// Exceptions: 1 for another MEI type, 3 for a bad code or length, 2 for
// individual access to an object that is not there.
std::vector<std::uint8_t> deviceIdentificationPdu(const std::map<int, std::string> &objects,
                                                  const std::uint8_t *request, std::size_t size)
{
    if (size < 2 || request[1] != qx768::kMeiDeviceIdentification)
        return exceptionPdu(qx768::kFunctionEncapsulatedInterface, kIllegalFunction);
    const int code = size == kRequestPdu ? request[2] : 0;
    if (code < kBasicStream || code > kIndividual)
        return exceptionPdu(qx768::kFunctionEncapsulatedInterface, kIllegalDataValue);
    int first = request[3];
    std::vector<std::uint8_t> pdu = {qx768::kFunctionEncapsulatedInterface, qx768::kMeiDeviceIdentification, static_cast<std::uint8_t>(code),
                                     conformity(objects), 0, 0, 0};
    auto append = [&pdu](int id, const std::string &text) {
        pdu.push_back(static_cast<std::uint8_t>(id));
        pdu.push_back(static_cast<std::uint8_t>(text.size()));
        pdu.insert(pdu.end(), text.begin(), text.end());
        ++pdu[kReplyHeader - 1];
    };
    if (code == kIndividual) {
        const auto it = objects.find(first);
        if (it == objects.end())
            return exceptionPdu(qx768::kFunctionEncapsulatedInterface, kIllegalDataAddress);
        append(it->first, it->second);
        return pdu;
    }
    const int last = lastOfCategory(code);
    if (first > last || objects.count(first) == 0)
        first = 0;
    for (auto it = objects.lower_bound(first); it != objects.end() && it->first <= last; ++it) {
        if (pdu.size() + kObjectHeader + it->second.size() > kMaxPdu) {
            pdu[4] = kMoreFollows;
            pdu[5] = static_cast<std::uint8_t>(it->first);
            break;
        }
        append(it->first, it->second);
    }
    return pdu;
}

} // namespace sim
