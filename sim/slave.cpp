#include "slave.h"
#include "protocol/functions.h"

#include "identification.h"
#include "libmodbus_form.h"
#include "record_request.h"

#include "protocol/areas.h"
#include "protocol/crc16.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"

#include <cerrno>
#include <modbus/modbus-tcp.h>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::size_t kStationAt = 0;
constexpr std::size_t kFunctionAt = 1;
constexpr std::size_t kCrcLength = 2;
constexpr std::size_t kPduAt = 1;
// Station, function and CRC: the shortest request there is.
constexpr std::size_t kMinRtuFrame = 4;
constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::uint32_t kIndicationWaitUs = 50000;
constexpr std::uint32_t kByteWaitUs = 20000;
constexpr std::uint32_t kExceptionWaitUs = 1; // the least libmodbus takes

bool crcRight(const Frame &f)
{
    const std::size_t at = f.size() - kCrcLength;
    const std::uint16_t c = qx768::crc16(f.data(), static_cast<std::uint16_t>(at));
    return f[at] == (c & 0xFF) && f[at + 1] == (c >> 8);
}

std::vector<std::uint8_t> toVector(const QByteArray &bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::uint8_t high(int v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t low(int v) { return static_cast<std::uint8_t>(v); }

// Write multiple coils (function 15), which the driver's codec does not build:
//
//  offset  value
//   0      station
//   1      0F
//   2-3    first coil address, big-endian
//   4-5    n coils, big-endian
//   6      byte count (n + 7) / 8
//   7..    the coils, eight to a byte, least significant bit first
//   last 2 CRC-16, low byte first
std::vector<std::uint8_t> coilsRequest(int station, int address, const QByteArray &bits)
{
    const int n = bits.size();
    const int bytes = (n + 7) / 8;
    std::vector<std::uint8_t> f = {low(station), MODBUS_FC_WRITE_MULTIPLE_COILS, high(address), low(address),
                                   high(n),      low(n),                         low(bytes)};
    for (int i = 0; i < bytes; ++i) {
        std::uint8_t v = 0;
        for (int b = 0; b < 8 && 8 * i + b < n; ++b)
            if (bits.at(8 * i + b) == 1)
                v = static_cast<std::uint8_t>(v | 1u << b);
        f.push_back(v);
    }
    qx768::appendCrc(f);
    return f;
}

// The answer to a multiple write: station, function, first address and
// quantity, CRC (8 bytes).
std::vector<std::uint8_t> writeEcho(int station, int function, int address, int quantity)
{
    std::vector<std::uint8_t> f = {low(station), low(function), high(address), low(address), high(quantity),
                                   low(quantity)};
    qx768::appendCrc(f);
    return f;
}

} // namespace

Slave::Slave(Memory &m, Framing f, const DeviceProfile &profile)
    : memory(m), framing(f), refused(profile.refusedFunctions), identity(identityObjects(profile.identity))
{
    ctx = newRequestContext();
    if (ctx == nullptr)
        throw std::runtime_error("cannot create the libmodbus context");
    modbus_set_socket(ctx, pipe.libmodbusEnd());
    // Bounded waits: libmodbus is only ever given whole requests, but a
    // wait must still end if one were short.
    modbus_set_indication_timeout(ctx, 0, kIndicationWaitUs);
    modbus_set_byte_timeout(ctx, 0, kByteWaitUs);
    // libmodbus waits this long before some exception answers, so that the
    // rest of a bad request can arrive and be flushed. The framer has cut
    // the whole request already: no wait.
    modbus_set_response_timeout(ctx, 0, kExceptionWaitUs);
}

Slave::~Slave()
{
    modbus_set_socket(ctx, -1);
    modbus_free(ctx);
}

std::vector<std::uint8_t> Slave::handle(const Frame &request, std::string &note)
{
    memory.tick();
    return framing == Framing::Record ? serveRecord(request, note) : serveRtu(request, note);
}

std::vector<std::uint8_t> Slave::libmodbusReply(const Frame &request, int station, std::string &note)
{
    modbus_set_slave(ctx, station);
    if (!pipe.feed(toContextForm(request))) {
        note = "internal write failed";
        return {};
    }
    // Large enough for either form (libmodbus_form.h).
    std::uint8_t indication[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive(ctx, indication);
    pipe.discardUnread();
    if (n <= 0) {
        note = n < 0 ? std::string("rejected: ") + modbus_strerror(errno) : "ignored";
        return {};
    }
    const bool broadcast = request[kStationAt] == MODBUS_BROADCAST_ADDRESS;
    for (int s : broadcast ? memory.stations() : std::vector<int>{station})
        modbus_reply(ctx, indication, n, memory.station(s));
    std::vector<std::uint8_t> answer = toRtuForm(pipe.take());
    if (broadcast) {
        note = "broadcast, no answer";
        answer.clear();
    }
    return answer;
}

std::vector<std::uint8_t> Slave::ownAnswer(const Frame &request, int station)
{
    const int function = request[kFunctionAt];
    std::vector<std::uint8_t> answer =
        refused.count(function) != 0 ? exceptionPdu(function, MODBUS_EXCEPTION_ILLEGAL_FUNCTION)
        : function == MODBUS_FC_REPORT_SLAVE_ID
            ? reportServerIdPdu(station)
            : deviceIdentificationPdu(identity, request.data() + kPduAt, request.size() - kPduAt - kCrcLength);
    answer.insert(answer.begin(), static_cast<std::uint8_t>(station));
    qx768::appendCrc(answer);
    return answer;
}

std::vector<std::uint8_t> Slave::serveRtu(const Frame &request, std::string &note)
{
    if (request.size() < kMinRtuFrame) {
        note = "too short";
        return {};
    }
    if (request.size() > kMaxFrame) {
        note = "too long";
        return {};
    }
    const int station = request[kStationAt];
    const int function = request[kFunctionAt];
    const bool broadcast = station == MODBUS_BROADCAST_ADDRESS;
    if (!broadcast && !memory.serves(station)) {
        note = "for station " + std::to_string(station);
        return {};
    }
    if (!crcRight(request)) {
        note = "bad CRC";
        return {};
    }
    if (function & kExceptionFlag) {
        note = "an exception reply, not a request";
        return {};
    }
    const std::size_t length = rtuRequestLength(request.data(), request.size());
    if (refused.count(function) != 0 && !broadcast)
        return ownAnswer(request, station);
    if (length == 0) {
        if (broadcast) {
            note = "unknown function, broadcast, no answer";
            return {};
        }
        // libmodbus cannot read a request it knows no length for, but it
        // builds the exception answer from the station and function alone.
        modbus_set_slave(ctx, station);
        modbus_reply_exception(ctx, toContextForm(request).data(), MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        return toRtuForm(pipe.take());
    }
    if (requestHasByteCount(function) && request.size() > length && !broadcast) {
        // A whole frame, its CRC right, whose byte count disagrees with the
        // data it carries: an illegal data value, as libmodbus answers it.
        modbus_set_slave(ctx, station);
        modbus_reply_exception(ctx, toContextForm(request).data(), MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        return toRtuForm(pipe.take());
    }
    if (length != request.size()) {
        note = std::to_string(request.size()) + " bytes where function " + std::to_string(function) + " takes " +
               std::to_string(length);
        return {};
    }
    if (refused.count(function) != 0 || function == MODBUS_FC_REPORT_SLAVE_ID ||
        function == qx768::kFunctionEncapsulatedInterface) {
        if (broadcast) {
            note = "broadcast, no answer";
            return {};
        }
        return ownAnswer(request, station);
    }
    return libmodbusReply(request, broadcast ? memory.stations().front() : station, note);
}

// The area code and the unmapped address of a record frame are turned into
// the Modbus request the PLC would execute.
std::vector<std::uint8_t> Slave::serveRecord(const Frame &f, std::string &note)
{
    const std::optional<QueuedRequest> parsed = parseRecordFrame(f.data(), f.size(), note);
    if (!parsed)
        return {};
    const QueuedRequest &r = *parsed;
    if (!qx768::isValidArea(r.areaType)) {
        note = "record: no area " + std::to_string(r.areaType);
        return {};
    }
    const bool broadcast = r.station == MODBUS_BROADCAST_ADDRESS;
    if (!broadcast && !memory.serves(r.station)) {
        note = "for station " + std::to_string(r.station);
        return {};
    }
    const bool bits = qx768::isBitArea(r.areaType);
    const int address = qx768::modbusAddress(bits ? qx768::bitReadArea(r.areaType).offset
                                                  : qx768::wordReadArea(r.areaType).offset,
                                             r.startAddress);
    auto serveBuilt = [&](const std::optional<PendingFrame> &built) -> std::vector<std::uint8_t> {
        if (!built) {
            note = "record: no Modbus request for it";
            return {};
        }
        return serveRtu(toVector(built->bytes), note);
    };
    if (r.operation == 0)
        return serveBuilt(qx768::buildRtuReadFrame(r));
    if (qx768::isWritableArea(r.areaType))
        return bits ? serveRtu(coilsRequest(r.station, address, r.data.left(r.length)), note)
                    : serveBuilt(qx768::buildRegisterWriteFrame(r));
    // The read-only areas: a simulator may still set its inputs. No Modbus
    // function writes them, so they are set here and answered like a write.
    for (int s : broadcast ? memory.stations() : std::vector<int>{r.station}) {
        modbus_mapping_t *m = memory.station(s);
        for (int i = 0; i < r.length; ++i) {
            const int a = address + i;
            if (bits && i < r.data.size() && a < m->nb_input_bits)
                m->tab_input_bits[a] = r.data.at(i) == 1;
            if (!bits && 2 * i + 1 < r.data.size() && a < m->nb_input_registers)
                m->tab_input_registers[a] = static_cast<std::uint16_t>(
                    static_cast<std::uint8_t>(r.data.at(2 * i)) | static_cast<std::uint8_t>(r.data.at(2 * i + 1)) << 8);
        }
    }
    if (broadcast) {
        note = "broadcast, no answer";
        return {};
    }
    return writeEcho(r.station, bits ? MODBUS_FC_WRITE_MULTIPLE_COILS : MODBUS_FC_WRITE_MULTIPLE_REGISTERS, address,
                     r.length);
}

} // namespace sim
