// Command line of the PLC simulator.
#ifndef QX768_SIM_OPTIONS_H
#define QX768_SIM_OPTIONS_H

#include "device_profile.h"
#include "protocol/areas.h"
#include "protocol/stations.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Transport { Pty, Device, TcpListen, ModbusTcpListen };

// Modbus TCP units 0 and 255: the device itself, as a Modbus TCP device
// takes them, or as a gateway takes them (0 the broadcast, 255 a unit like
// any other).
enum class TcpUnits { Device, Gateway };

// What the replay answers to a request its capture never had.
enum class ReplayUnknown { Exception, Silence };

// The memory covers every area of the driver's map: for each Modbus table,
// its highest area's end (offset plus size in the register image).
constexpr int kDefaultCoils = static_cast<int>(qx768::tableModbusEnd(qx768::ModbusTable::Coils));
constexpr int kDefaultDiscreteInputs = static_cast<int>(qx768::tableModbusEnd(qx768::ModbusTable::DiscreteInputs));
constexpr int kDefaultHoldingRegisters = static_cast<int>(qx768::tableModbusEnd(qx768::ModbusTable::HoldingRegisters));
constexpr int kDefaultInputRegisters = static_cast<int>(qx768::tableModbusEnd(qx768::ModbusTable::InputRegisters));
// A Modbus table's addresses; the stations of a line (0, the broadcast, is
// none of them).
constexpr int kMaxMemory = static_cast<int>(qx768::kAddressSpace);
constexpr int kMaxStation = qx768::kLastModbusStation;
// Modbus TCP names any unit id: 248 to 255 as well.
constexpr int kMaxTcpUnit = qx768::kLastStation;
constexpr int kMaxDelayMs = 60000;
constexpr int kMaxConnectionsLimit = 64;
// The longest device identification object: one alone fills a reply (253
// bytes of PDU less its 7 header bytes and the object's id and length).
constexpr std::size_t kMaxIdentityObject = 244;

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
    TcpUnits tcpUnits = TcpUnits::Device;
    // TCP transports: clients at once, and the idle time (s) after which
    // one is closed (0: never).
    int maxConnections = 8;
    int idleTimeoutS = 60;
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
    DeviceProfile profile;  // --identity, --refuse-function
    bool checkHostSettings = false; // pty: ignore requests while the host's end is at other settings
    bool verbose = false;
    bool help = false;
    bool version = false;
    // --capture FILE: every request received and every answer, in pcap or
    // pcapng; --capture-max rotates it by size (0: never).
    std::string captureFile;
    std::uint64_t captureMax = 0;
    // --replay FILE: answers from a capture instead of the memory.
    std::string replayFile;
    bool replayOrder = false;
    bool replayTiming = false;
    ReplayUnknown replayUnknown = ReplayUnknown::Exception;
};

// Parses argv; on a bad option returns false with a one-line message.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);
const char *usage();

} // namespace sim

#endif
