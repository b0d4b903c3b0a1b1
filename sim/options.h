// Command line of the PLC simulator.
#ifndef QX768_SIM_OPTIONS_H
#define QX768_SIM_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Transport { Pty, Device, TcpListen, ModbusTcpListen };

// The memory covers every area of the driver's map: for each Modbus table,
// its highest area's offset plus the area's size in the register image
// (area 4: coils from 30000, 2048 bits; area 3: discrete inputs from 10000,
// 4096 bits; area 9: holding registers from 21000, 2048 words; area 8: input
// registers from 5000, 2048 words).
constexpr int kDefaultCoils = 30000 + 2048;
constexpr int kDefaultDiscreteInputs = 10000 + 4096;
constexpr int kDefaultHoldingRegisters = 21000 + 2048;
constexpr int kDefaultInputRegisters = 5000 + 2048;
// A Modbus table has 65536 addresses; stations are 1 to 247 (0 is the
// broadcast).
constexpr int kMaxMemory = 65536;
constexpr int kMaxStation = 247;
constexpr int kMaxDelayMs = 60000;

struct Options {
    Transport transport = Transport::Pty;
    std::string device;
    int baud = 19200;
    char parity = 'E';
    int dataBits = 8;
    int stopBits = 1;
    std::string listenAddress = "127.0.0.1";
    int listenPort = 0; // 0: the system chooses
    std::vector<int> stations{1};
    bool recordFraming = false;
    bool echo = false; // repeat each request on the line, as a two-wire adapter does
    double drop = 0, corrupt = 0, truncate = 0, garbage = 0;
    int delayMs = 0;
    std::uint32_t randomStart = 1;
    // Sizes of the memory, in Modbus addresses from 0.
    int coils = kDefaultCoils;
    int discreteInputs = kDefaultDiscreteInputs;
    int holdingRegisters = kDefaultHoldingRegisters;
    int inputRegisters = kDefaultInputRegisters;
    std::string memoryFile; // initial values and signals (memory_file.h)
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// Parses argv; on a bad option returns false with a one-line message.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);
const char *usage();

} // namespace sim

#endif
