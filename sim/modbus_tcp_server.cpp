#include "modbus_tcp_server.h"
#include "protocol/functions.h"

#include "answer_sender.h"
#include "identification.h"
#include "listening_endpoint.h"
#include "request_framer.h"
#include "sockets.h"
#include "traffic_log.h"

#include "protocol/mbap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <modbus/modbus-tcp.h>
#include <stdexcept>

namespace sim {

namespace {

// Each request is the MBAP header (protocol/mbap.h), whose unit id is the
// station, and the PDU; its transaction id is echoed in the answer.
constexpr std::size_t kUnitAt = qx768::kMbapUnitAt;
constexpr std::size_t kFunctionAt = qx768::kMbapHeaderLength;
constexpr std::size_t kShortestAdu = qx768::kMbapLengthCovers + qx768::kShortestMbapLength; // header and function code
constexpr std::size_t kCrcLength = 2;
static_assert(qx768::kMaxMbapFrameLength == MODBUS_TCP_MAX_ADU_LENGTH, "libmodbus frames as the header does");
constexpr int kUnitOfTheDevice = 255; // what Modbus TCP devices are addressed by

// The longest pause inside one request before the connection is given up.
constexpr int kByteTimeoutMs = 500;
constexpr int kExceptionWaitUs = 1; // the least libmodbus takes

// How far libmodbus reads a request of this header: by its function code,
// as the RTU framer knows them (the same request without the CRC), the
// header and the function code for any other.
std::size_t libmodbusLength(const std::uint8_t *adu, std::size_t size)
{
    const std::size_t rtu = rtuRequestLength(adu + kUnitAt, size - kUnitAt);
    return rtu == 0 ? kShortestAdu : kUnitAt + rtu - kCrcLength;
}

} // namespace

ModbusTcpServer::ModbusTcpServer(const Options &o, Memory &m, FaultLayer &f, TrafficCapture &c, Replayer *r)
    : options(o), memory(m), faults(f), capture(c), replayer(r)
{
}

ModbusTcpServer::~ModbusTcpServer()
{
    if (listener >= 0)
        closeSocket(listener);
    if (ctx) {
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
    }
}

bool ModbusTcpServer::open(std::string &error)
{
    const std::string where = options.listenAddress + ":" + std::to_string(options.listenPort);
    in_addr parsed{};
    if (inet_pton(AF_INET, options.listenAddress.c_str(), &parsed) != 1) {
        error = "bad listen address " + options.listenAddress;
        return false;
    }
    ctx = modbus_new_tcp(options.listenAddress.c_str(), options.listenPort);
    if (ctx == nullptr) {
        error = "cannot create the libmodbus context: " + std::string(modbus_strerror(errno));
        return false;
    }
    // libmodbus waits this long before some exception answers, so that the
    // rest of a bad request can arrive and be flushed. Here each request has
    // been read to the end its header gives: no wait.
    modbus_set_response_timeout(ctx, 0, kExceptionWaitUs);
    listener = modbus_tcp_listen(ctx, options.maxConnections);
    if (listener < 0) {
        error = "cannot listen on " + where + ": " + modbus_strerror(errno);
        return false;
    }
    modbus_set_socket(ctx, pipe.libmodbusEnd());
    return listeningEndpoint(listener, options.listenAddress, endpoint, error);
}

int ModbusTcpServer::run(int stopFd)
{
    ClientPool clients(listener, ClientLimits{options.maxConnections, options.idleTimeoutS * 1000, kByteTimeoutMs},
                       capture, options.verbose);
    pool = &clients;
    return clients.run(
        stopFd, [this](Client &c) { capture.connected(c.number); },
        [this](Client &c, const std::uint8_t *bytes, std::size_t count) { return received(c, bytes, count); },
        [this](Client &c) {
            if (options.verbose)
                logTraffic("rx", c.pending, "cut short, connection closed");
            capture.request(c.pending, "not answered: cut short, connection closed", c.number);
            return false;
        });
}

int ModbusTcpServer::stationOf(int unit) const
{
    if (memory.serves(unit))
        return unit;
    const bool device = options.tcpUnits == TcpUnits::Device;
    if (unit == MODBUS_BROADCAST_ADDRESS)
        return device ? memory.stations().front() : 0;
    if (unit == kUnitOfTheDevice && device)
        return memory.stations().front();
    return -1;
}

bool ModbusTcpServer::received(Client &c, const std::uint8_t *bytes, std::size_t count)
{
    c.pending.insert(c.pending.end(), bytes, bytes + count);
    std::size_t at = 0;
    bool inStep = true;
    while (c.pending.size() - at >= kShortestAdu) {
        const std::uint8_t *adu = c.pending.data() + at;
        const qx768::MbapHeader header = *qx768::readMbap(adu, c.pending.size() - at);
        // A stream that disagrees with its headers cannot be followed.
        if (!header.isModbus() || !header.lengthFrames()) {
            inStep = false;
            break;
        }
        const std::size_t declared = header.frameLength();
        if (c.pending.size() - at < declared)
            break;
        const std::size_t length = libmodbusLength(adu, declared);
        if (length > declared) {
            inStep = false;
            break;
        }
        const std::vector<std::uint8_t> request(adu, adu + declared);
        at += declared;
        c.lastProgress = Clock::now();
        serve(c, request, length);
    }
    if (!inStep) {
        const std::vector<std::uint8_t> rest(c.pending.begin() + static_cast<std::ptrdiff_t>(at), c.pending.end());
        if (options.verbose)
            logTraffic("rx", rest, "out of step, connection closed");
        capture.request(rest, "not answered: out of step, connection closed", c.number);
        c.pending.clear();
        return false;
    }
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool ModbusTcpServer::serve(Client &c, const std::vector<std::uint8_t> &request, std::size_t length)
{
    const Clock::time_point now = Clock::now();
    const AnswerLine to{faults, capture, options.verbose, false, c.number};
    if (replayer) {
        // The capture's frames are in RTU form: the transaction id is this request's.
        const std::uint16_t transaction = *qx768::readMbapTransaction(request.data(), request.size());
        ReplayAnswer a = replayer->answer(capture::rtuFromAdu(request));
        for (capture::ReplyPiece &p : a.pieces)
            p.bytes = capture::aduFromRtu(p.bytes, transaction);
        pool->queue(c, planAnswer(to, request, std::move(a.pieces), a.note, now));
        return true;
    }
    memory.tick();
    std::uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH];
    std::copy(request.begin(), request.end(), adu);
    const int n = static_cast<int>(length);
    const int unit = adu[kUnitAt];
    const int station = stationOf(unit);
    std::string note;
    if (station == 0) {
        for (int s : memory.stations())
            modbus_reply(ctx, adu, n, memory.station(s));
        pipe.take();
        note = "broadcast, no answer";
    } else if (station < 0) {
        // As a gateway answers for a station that is not on its line.
        modbus_reply_exception(ctx, adu, MODBUS_EXCEPTION_GATEWAY_TARGET);
    } else if (const int function = adu[kFunctionAt];
               options.profile.refusedFunctions.count(function) != 0 || function == MODBUS_FC_REPORT_SLAVE_ID ||
               function == qx768::kFunctionEncapsulatedInterface) {
        // The header echoed with its length set, then the simulator's own
        // answer: a refusal, its identification (libmodbus would give its
        // own name, or none).
        qx768::MbapHeader header = *qx768::readMbap(adu, request.size());
        const std::vector<std::uint8_t> pdu =
            options.profile.refusedFunctions.count(function) != 0
                ? exceptionPdu(function, MODBUS_EXCEPTION_ILLEGAL_FUNCTION)
            : function == MODBUS_FC_REPORT_SLAVE_ID
                ? reportServerIdPdu(station)
                : deviceIdentificationPdu(identityObjects(options.profile.identity), adu + kFunctionAt,
                                          request.size() - kFunctionAt);
        header.length = static_cast<std::uint16_t>(pdu.size() + 1);
        std::vector<std::uint8_t> answer;
        qx768::appendMbap(answer, header);
        answer.insert(answer.end(), pdu.begin(), pdu.end());
        pool->queue(c, planAnswer(to, request, std::move(answer), note, now));
        return true;
    } else if (modbus_reply(ctx, adu, n, memory.station(station)) < 0 && errno == ENOPROTOOPT) {
        // A function libmodbus knows but does not serve (7, read exception
        // status) is as illegal as one it does not know.
        modbus_reply_exception(ctx, adu, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    std::vector<std::uint8_t> answer = pipe.take();
    if (answer.empty() && note.empty())
        note = "no answer from libmodbus";
    pool->queue(c, planAnswer(to, request, std::move(answer), note, now));
    return true;
}

} // namespace sim
