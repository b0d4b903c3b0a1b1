#include "modbus_tcp_server.h"

#include "answer_sender.h"
#include "identification.h"
#include "listening_endpoint.h"
#include "sockets.h"
#include "traffic_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <modbus/modbus-tcp.h>
#include <stdexcept>

namespace sim {

namespace {

// The MBAP header before each PDU:
//
//  offset  value
//   0-1    transaction id, echoed in the answer
//   2-3    protocol id, 0 for Modbus
//   4-5    length of what follows: unit id and PDU
//   6      unit id: the station
//   7      function code
constexpr std::size_t kProtocolAt = 2;
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kUnitAt = 6;
constexpr std::size_t kFunctionAt = 7;
constexpr std::size_t kLengthCovers = 6; // the bytes before the length's end
constexpr std::size_t kShortestAdu = 8;  // header and function code
constexpr int kModbusProtocol = 0;

constexpr std::size_t kMaxClients = 8;
constexpr int kIdlePollMs = 500;
// The longest pause inside one request before the connection is given up.
constexpr int kByteTimeoutMs = 500;
constexpr int kExceptionWaitUs = 1; // the least libmodbus takes

unsigned be16(const std::uint8_t *b) { return static_cast<unsigned>(b[0]) << 8 | b[1]; }

// Reads exactly `count` bytes, waiting at most kByteTimeoutMs for each part.
bool readExactly(int fd, std::uint8_t *into, std::size_t count)
{
    while (count > 0) {
        pollfd p = pollEntry(fd);
        if (pollSockets(&p, 1, kByteTimeoutMs) <= 0)
            return false;
        const long n = ::recv(fd, reinterpret_cast<char *>(into), static_cast<int>(count), 0);
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ModbusTcpServer::ModbusTcpServer(const Options &o, Memory &m, FaultLayer &f, TrafficCapture &c, Replayer *r)
    : options(o), memory(m), faults(f), capture(c), replayer(r)
{
}

ModbusTcpServer::~ModbusTcpServer()
{
    for (int fd : clients)
        closeSocket(fd);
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
    modbus_set_byte_timeout(ctx, 0, kByteTimeoutMs * 1000);
    // libmodbus waits this long before some exception answers, so that the
    // rest of a bad request can arrive and be flushed. Here each request has
    // been read to the end its header gives: no wait.
    modbus_set_response_timeout(ctx, 0, kExceptionWaitUs);
    listener = modbus_tcp_listen(ctx, static_cast<int>(kMaxClients));
    if (listener < 0) {
        error = "cannot listen on " + where + ": " + modbus_strerror(errno);
        return false;
    }
    return listeningEndpoint(listener, options.listenAddress, endpoint, error);
}

int ModbusTcpServer::run(int stopFd)
{
    for (;;) {
        std::vector<pollfd> fds = {pollEntry(stopFd), pollEntry(listener)};
        for (int fd : clients)
            fds.push_back(pollEntry(fd));
        const int ready = pollSockets(fds.data(), fds.size(), kIdlePollMs);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "qx768-sim: poll failed: %s\n", socketErrorText().c_str());
            return 1;
        }
        if (fds[0].revents & POLLIN)
            return 0;
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            acceptClient();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int fd = static_cast<int>(fds[i].fd);
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || serveClient(fd))
                continue;
            closeSocket(fd);
            connectionOf.erase(fd);
            clients.erase(std::find(clients.begin(), clients.end(), fd));
        }
    }
}

void ModbusTcpServer::acceptClient()
{
    int s = listener;
    const int client = modbus_tcp_accept(ctx, &s);
    if (client < 0)
        return;
    if (clients.size() >= kMaxClients) {
        if (options.verbose)
            std::fprintf(stderr, "qx768-sim: %zu connections already, closing the next\n", kMaxClients);
        closeSocket(client);
        return;
    }
    const int yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes), sizeof yes);
    clients.push_back(client);
    connectionOf[client] = connections;
    capture.connected(connections++);
}

bool ModbusTcpServer::serveClient(int fd)
{
    modbus_set_socket(ctx, fd);
    std::uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive(ctx, adu);
    if (n < 0) {
        if (options.verbose && errno != ECONNRESET)
            std::fprintf(stderr, "qx768-sim: connection closed: %s\n", modbus_strerror(errno));
        return false;
    }
    if (n == 0)
        return true;
    // libmodbus reads as far as the function code says; the header says
    // how far the request goes. A request of a function that libmodbus
    // does not know is read to its end; a stream that disagrees with its
    // headers cannot be followed and is closed.
    const std::size_t received = static_cast<std::size_t>(n);
    const std::size_t declared = kLengthCovers + be16(adu + kLengthAt);
    if (be16(adu + kProtocolAt) != kModbusProtocol || declared < kShortestAdu || declared > sizeof adu ||
        declared < received || !readExactly(fd, adu + received, declared - received)) {
        const std::vector<std::uint8_t> bytes(adu, adu + received);
        if (options.verbose)
            logTraffic("rx", bytes, "out of step, connection closed");
        capture.request(bytes, "not answered: out of step, connection closed", connectionOf[fd]);
        return false;
    }
    const std::vector<std::uint8_t> request(adu, adu + declared);
    const AnswerLine to{fd, faults, capture, options.verbose, false, connectionOf[fd]};
    if (replayer) {
        // The capture's frames are in RTU form: the transaction id is this request's.
        const std::uint16_t transaction = static_cast<std::uint16_t>(be16(adu));
        ReplayAnswer a = replayer->answer(capture::rtuFromAdu(request));
        for (capture::ReplyPiece &p : a.pieces)
            p.bytes = capture::aduFromRtu(p.bytes, transaction);
        return sendAnswer(to, request, std::move(a.pieces), a.note);
    }
    memory.tick();
    modbus_set_socket(ctx, pipe.libmodbusEnd());
    const int unit = adu[kUnitAt];
    std::string note;
    if (unit == MODBUS_BROADCAST_ADDRESS) {
        for (int s : memory.stations())
            modbus_reply(ctx, adu, n, memory.station(s));
        pipe.take();
        note = "broadcast, no answer";
    } else if (!memory.serves(unit)) {
        // As a gateway answers for a station that is not on its line.
        modbus_reply_exception(ctx, adu, MODBUS_EXCEPTION_GATEWAY_TARGET);
    } else if (adu[kFunctionAt] == MODBUS_FC_REPORT_SLAVE_ID) {
        // The header echoed with its length set, then the simulator's own
        // identification (libmodbus would give its own name).
        std::vector<std::uint8_t> answer(adu, adu + kUnitAt + 1);
        const std::vector<std::uint8_t> pdu = reportServerIdPdu(unit);
        answer[kLengthAt] = static_cast<std::uint8_t>((pdu.size() + 1) >> 8);
        answer[kLengthAt + 1] = static_cast<std::uint8_t>(pdu.size() + 1);
        answer.insert(answer.end(), pdu.begin(), pdu.end());
        return sendAnswer(to, request, std::move(answer), note);
    } else if (modbus_reply(ctx, adu, n, memory.station(unit)) < 0 && errno == ENOPROTOOPT) {
        // A function libmodbus knows but does not serve (7, read exception
        // status) is as illegal as one it does not know.
        modbus_reply_exception(ctx, adu, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    std::vector<std::uint8_t> answer = pipe.take();
    if (answer.empty() && note.empty())
        note = "no answer from libmodbus";
    return sendAnswer(to, request, std::move(answer), note);
}

} // namespace sim
