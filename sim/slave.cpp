#include "slave.h"

#include "codec/area_map.h"
#include "codec/checksums.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"

#include <cerrno>
#include <fcntl.h>
#include <modbus/modbus-rtu.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

void drain(int fd, std::vector<std::uint8_t> *into)
{
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        if (into)
            into->insert(into->end(), buffer, buffer + n);
    }
}

void appendCrc(std::vector<std::uint8_t> &frame)
{
    const std::uint16_t c = qx768::crc16(frame.data(), static_cast<std::uint16_t>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(c & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(c >> 8));
}

std::vector<std::uint8_t> toVector(const QByteArray &bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::uint32_t be(const std::vector<std::uint8_t> &b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Write multiple coils (function 15), which the driver's codec does not build.
std::vector<std::uint8_t> coilsRequest(int station, int address, const QByteArray &bits)
{
    const int n = bits.size();
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(station), 15, static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(n >> 8),
                                   static_cast<std::uint8_t>(n), static_cast<std::uint8_t>((n + 7) / 8)};
    for (int i = 0; i < (n + 7) / 8; ++i) {
        std::uint8_t v = 0;
        for (int b = 0; b < 8 && 8 * i + b < n; ++b)
            if (bits.at(8 * i + b) == 1)
                v = static_cast<std::uint8_t>(v | 1u << b);
        f.push_back(v);
    }
    appendCrc(f);
    return f;
}

} // namespace

Slave::Slave(Memory &m, bool recordFraming) : memory(m), record(recordFraming)
{
    // libmodbus serves one end of a socket pair; the line stays ours, so that
    // the fault layer can sit between the two like a noisy cable.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("cannot create the slave's socket pair");
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    ctx = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    if (ctx == nullptr)
        throw std::runtime_error("cannot create the libmodbus context");
    modbus_set_socket(ctx, pair[1]);
    // Bounded waits: a frame that is not what its function code promises
    // must not leave the slave waiting for ever.
    modbus_set_indication_timeout(ctx, 0, 50000);
    modbus_set_response_timeout(ctx, 0, 50000);
    modbus_set_byte_timeout(ctx, 0, 20000);
}

Slave::~Slave()
{
    if (ctx) {
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
    }
    for (int fd : pair)
        if (fd >= 0)
            ::close(fd);
}

std::vector<std::uint8_t> Slave::handle(const std::vector<std::uint8_t> &request, std::string &note)
{
    memory.tick();
    return record ? serveRecord(request, note) : serveRtu(request, note);
}

std::vector<std::uint8_t> Slave::libmodbusReply(const std::vector<std::uint8_t> &request, int station,
                                                std::string &note)
{
    if (::write(pair[0], request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        note = "internal write failed";
        return {};
    }
    modbus_set_slave(ctx, station);
    std::uint8_t indication[MODBUS_RTU_MAX_ADU_LENGTH];
    const int n = modbus_receive(ctx, indication);
    if (n <= 0) {
        note = n < 0 ? std::string("rejected: ") + modbus_strerror(errno) : "ignored";
        int flags = fcntl(pair[1], F_GETFL);
        fcntl(pair[1], F_SETFL, flags | O_NONBLOCK);
        drain(pair[1], nullptr);
        fcntl(pair[1], F_SETFL, flags);
        return {};
    }
    std::vector<std::uint8_t> answer;
    const int broadcast = request[0] == 0;
    for (int s : broadcast ? memory.stations() : std::vector<int>{station})
        modbus_reply(ctx, indication, n, memory.station(s));
    drain(pair[0], &answer);
    if (broadcast) {
        note = "broadcast, no answer";
        answer.clear();
    }
    return answer;
}

std::vector<std::uint8_t> Slave::serveRtu(const std::vector<std::uint8_t> &request, std::string &note)
{
    if (request.size() < 4) {
        note = "too short";
        return {};
    }
    const int station = request[0];
    if (station != 0 && !memory.serves(station)) {
        note = "for station " + std::to_string(station);
        return {};
    }
    return libmodbusReply(request, station == 0 ? memory.stations().front() : station, note);
}

// Record frame: length, sourceKind, operation, tag, station, areaType(2),
// startAddress(4), length(2), aux1(4), aux2(4), data, 8-bit sum. The area
// code and the unmapped address are turned into the Modbus request the PLC
// would execute.
std::vector<std::uint8_t> Slave::serveRecord(const std::vector<std::uint8_t> &f, std::string &note)
{
    if (f.size() < 22 || f[0] != f.size()) {
        note = "record: bad length";
        return {};
    }
    if ((qx768::byteSum(f.data(), static_cast<std::uint16_t>(f.size() - 1)) & 0xFF) != f.back()) {
        note = "record: bad sum";
        return {};
    }
    QueuedRequest r{};
    r.operation = f[2];
    r.station = f[4];
    r.areaType = static_cast<int>(be(f, 5, 2));
    r.startAddress = static_cast<int>(be(f, 7, 4));
    r.length = static_cast<int>(be(f, 11, 2));
    r.data = QByteArray(reinterpret_cast<const char *>(f.data() + 21), static_cast<int>(f.size() - 22));
    if (!qx768::isValidArea(r.areaType)) {
        note = "record: no area " + std::to_string(r.areaType);
        return {};
    }
    if (r.station != 0 && !memory.serves(r.station)) {
        note = "for station " + std::to_string(r.station);
        return {};
    }
    const int station = r.station == 0 ? memory.stations().front() : r.station;
    if (r.operation == 0)
        return libmodbusReply(toVector(qx768::buildRtuReadFrame(r)->bytes), station, note);

    const bool bits = qx768::isBitArea(r.areaType);
    const int address = qx768::modbusAddress(bits ? qx768::bitReadArea(r.areaType).offset
                                                  : qx768::wordReadArea(r.areaType).offset,
                                             r.startAddress);
    if (qx768::isWritableArea(r.areaType)) {
        if (bits)
            return libmodbusReply(coilsRequest(r.station, address, r.data.left(r.length)), station, note);
        return libmodbusReply(toVector(qx768::buildRegisterWriteFrame(r)->bytes), station, note);
    }
    // The read-only areas: a simulator may still set its inputs. No Modbus
    // function writes them, so they are set here and answered like a write.
    for (int s : r.station == 0 ? memory.stations() : std::vector<int>{station}) {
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
    if (r.station == 0) {
        note = "broadcast, no answer";
        return {};
    }
    std::vector<std::uint8_t> answer = {static_cast<std::uint8_t>(r.station), static_cast<std::uint8_t>(bits ? 15 : 16),
                                        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                                        static_cast<std::uint8_t>(r.length >> 8), static_cast<std::uint8_t>(r.length)};
    appendCrc(answer);
    return answer;
}

} // namespace sim
