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
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    std::string listenAddress = "127.0.0.1";
    int listenPort = 0;
    std::vector<int> stations{1};
    bool recordFraming = false;
    double drop = 0, corrupt = 0, truncate = 0, garbage = 0;
    int delayMs = 0;
    std::uint32_t seed = 1;
    bool verbose = false;
    bool help = false;
};

// Parses argv; on a bad option returns false with a one-line message.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);
const char *usage();

} // namespace sim

#endif
