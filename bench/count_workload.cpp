// Fixed workloads for counting instructions under callgrind (bench/instructions
// runs it with --toggle-collect on the functions named below):
//
//   qx768_count exchange WORDS MULTISTATION N   N exchanges through the exports
//                                               (ComCommunication, DataCom)
//   qx768_count rebuild VARIABLES N             N ReCreatReadVarList calls
//   qx768_count libmodbus WORDS N               N modbus_read_registers calls
//   qx768_count libmodbus-tcp WORDS N HOST PORT the same over Modbus TCP, against
//                                               a running server (bench/host)
//   qx768_count rotation VARIABLES N            N exchanges over a cyclic list of
//                                               VARIABLES one-word blocks (several
//                                               stations), the reply made per frame
//
// Set-up (loading, settings, the list, a first exchange) is counted too where
// it calls the same functions, so the script runs every workload at two
// values of N and divides the difference. The libmodbus master reads from a pseudo-terminal on which
// the reply is already waiting (FakeRtuLine), so its count holds its own work
// and the system-call wrappers it calls, and no waiting.
#include "driver_instance.h"
#include "fake_rtu_line.h"
#include "support/reference_crc16.h"
#include "workloads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <modbus.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: qx768_count exchange WORDS MULTISTATION N | rebuild VARIABLES N | libmodbus WORDS N |\n"
                         "       rotation VARIABLES N | libmodbus-tcp WORDS N HOST PORT\n"
                         "       (QX768_DRIVER names the library; default: the one built beside)\n");
    return 2;
}

int exchange(int words, int multiStation, int n)
{
    DriverInstance d(defaultDriverPath(), false);
    if (!d.loaded()) {
        std::fprintf(stderr, "%s\n", d.problem().c_str());
        return 1;
    }
    ExchangeLoop loop(d, words, multiStation);
    if (!loop.ready()) {
        std::fprintf(stderr, "the first exchange failed\n");
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        if (loop.exchange() != ResultLocalGood) {
            std::fprintf(stderr, "exchange %d failed\n", i);
            return 1;
        }
    }
    return 0;
}

int rotation(int variables, int n)
{
    DriverInstance d(defaultDriverPath(), false);
    if (!d.loaded()) {
        std::fprintf(stderr, "%s\n", d.problem().c_str());
        return 1;
    }
    const QList<ReadVarInfo> vars = oneWordVariables(variables);
    RotationLoop loop(d, vars);
    for (int i = 0; i < n; ++i) {
        if (loop.exchange() != ResultLocalGood) {
            std::fprintf(stderr, "exchange %d failed\n", i);
            return 1;
        }
    }
    return 0;
}

int rebuild(int variables, int n)
{
    DriverInstance d(defaultDriverPath(), false);
    if (!d.loaded()) {
        std::fprintf(stderr, "%s\n", d.problem().c_str());
        return 1;
    }
    ComInfo info = oneStationSettings();
    d.SetComInfo(&info);
    const QList<ReadVarInfo> vars = rebuildVariables(variables);
    for (int i = 0; i < n; ++i)
        d.ReCreatReadVarList(&vars);
    return 0;
}

QByteArray readRequest(int station, int words)
{
    QByteArray r;
    for (int b : {station, 3, 0, 0, words >> 8, words & 0xFF})
        r.append(static_cast<char>(b));
    const std::uint16_t crc = referenceCrc16(reinterpret_cast<const std::uint8_t *>(r.constData()), 6);
    r.append(static_cast<char>(crc & 0xFF));
    r.append(static_cast<char>(crc >> 8));
    return r;
}

int libmodbus(int words, int n)
{
    FakeRtuLine line;
    if (!line.ok()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal\n");
        return 1;
    }
    modbus_t *ctx = modbus_new_rtu(line.path().c_str(), 115200, 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        return 1;
    }
    const QByteArray request = readRequest(1, words);
    const QByteArray reply = rtuReadReply(request);
    std::uint16_t registers[125];
    int status = 0;
    for (int i = 0; i <= n && status == 0; ++i) {
        line.put(reply);
        if (modbus_read_registers(ctx, 0, words, registers) != words) {
            std::fprintf(stderr, "libmodbus read %d: %s\n", i, modbus_strerror(errno));
            status = 1;
        }
        if (line.take() != request) {
            std::fprintf(stderr, "libmodbus sent an unexpected request\n");
            status = 1;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return status;
}

int libmodbusTcp(int words, int n, const char *host, int port)
{
    modbus_t *ctx = modbus_new_tcp(host, port);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::uint16_t registers[125];
    int status = 0;
    for (int i = 0; i <= n && status == 0; ++i)
        if (modbus_read_registers(ctx, 0, words, registers) != words) {
            std::fprintf(stderr, "libmodbus read %d: %s\n", i, modbus_strerror(errno));
            status = 1;
        }
    modbus_close(ctx);
    modbus_free(ctx);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    const auto arg = [&](int i) { return i < argc ? std::atoi(argv[i]) : -1; };
    if (std::strcmp(argv[1], "exchange") == 0 && argc == 5)
        return exchange(arg(2), arg(3), arg(4));
    if (std::strcmp(argv[1], "rotation") == 0 && argc == 4)
        return rotation(arg(2), arg(3));
    if (std::strcmp(argv[1], "rebuild") == 0 && argc == 4)
        return rebuild(arg(2), arg(3));
    if (std::strcmp(argv[1], "libmodbus") == 0 && argc == 4 && arg(2) >= 1 && arg(2) <= 125)
        return libmodbus(arg(2), arg(3));
    if (std::strcmp(argv[1], "libmodbus-tcp") == 0 && argc == 6 && arg(2) >= 1 && arg(2) <= 125)
        return libmodbusTcp(arg(2), arg(3), argv[4], arg(5));
    return usage();
}
