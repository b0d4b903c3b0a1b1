// Command line of the PLC simulator.
#ifndef QX768_SIM_OPTIONS_H
#define QX768_SIM_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Transport { Pty, Device, TcpListen };

struct Options {
    Transport transport = Transport::Pty;
    std::string device;
    int baud = 19200;
    char parity = 'E';
    int dataBits = 8;
    int stopBits = 1;
    std::string listenAddress = "127.0.0.1";
    int listenPort = 0;
    std::vector<int> stations{1};
    bool recordFraming = false;
    bool echo = false; // repeat each request on the line, as a two-wire adapter does
    double drop = 0, corrupt = 0, truncate = 0, garbage = 0;
    int delayMs = 0;
    std::uint32_t randomStart = 1;
    // Sizes of the memory, in Modbus addresses from 0.
    int coils = 30000 + 2048;
    int discreteInputs = 10000 + 4096;
    int holdingRegisters = 21000 + 2048;
    int inputRegisters = 5000 + 2048;
    bool verbose = false;
    bool help = false;
};

// Parses argv; on a bad option returns false with a one-line message.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);
const char *usage();

} // namespace sim

#endif
