// qx768-sim: a PLC simulator for the QX768 driver, a Modbus slave on a
// pseudo-terminal, a serial port, RTU over TCP, or Modbus TCP.
#include "fault_layer.h"
#include "identification.h"
#include "line.h"
#include "memory.h"
#include "memory_file.h"
#include "modbus_tcp_server.h"
#include "options.h"
#include "replayer.h"
#include "rtu_server.h"
#include "stop_signal.h"
#include "traffic_capture.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// The first line is what the host opens, and nothing else.
void announce(const std::string &endpoint)
{
    std::printf("%s\n", endpoint.c_str());
    std::fflush(stdout);
}

int serve(const sim::Options &options, const std::vector<sim::MemoryEntry> &entries, int stopFd)
{
    sim::Memory memory(options.stations, sim::MemorySizes{options.coils, options.discreteInputs,
                                                          options.holdingRegisters, options.inputRegisters});
    if (!options.memoryFile.empty())
        memory.load(entries);
    sim::FaultLayer faults(sim::FaultSettings{options.drop, options.corrupt, options.truncate, options.garbage,
                                              options.delayMs, options.randomStart});
    std::string error;
    sim::Replayer replayer;
    sim::Replayer *replay = nullptr;
    if (!options.replayFile.empty()) {
        const sim::Replayer::Loaded loaded = replayer.load(options, stopFd, error);
        if (loaded == sim::Replayer::Loaded::Stopped)
            return 0;
        if (loaded == sim::Replayer::Loaded::Refused) {
            std::fprintf(stderr, "qx768-sim: --replay: %s\n", error.c_str());
            return 2;
        }
        replay = &replayer;
    }
    sim::TrafficCapture capture;
    auto startCapture = [&](capture::LineKind kind, const std::string &name) {
        if (capture.open(options, kind, name, error))
            return true;
        std::fprintf(stderr, "qx768-sim: --capture: %s\n", error.c_str());
        return false;
    };
    if (options.transport == sim::Transport::ModbusTcpListen) {
        sim::ModbusTcpServer server(options, memory, faults, capture, replay);
        if (!server.open(error)) {
            std::fprintf(stderr, "qx768-sim: %s\n", error.c_str());
            return 1;
        }
        if (!startCapture(capture::LineKind::ModbusTcp, server.name()))
            return 1;
        announce(server.name());
        return capture.finish(server.run(stopFd));
    }
    sim::Line line;
    if (!line.open(options, error)) {
        std::fprintf(stderr, "qx768-sim: %s\n", error.c_str());
        return 1;
    }
    if (!line.note().empty())
        std::fprintf(stderr, "qx768-sim: %s\n", line.note().c_str());
    if (!startCapture(capture::LineKind::Rtu, line.name()))
        return 1;
    sim::RtuServer server(options, line, memory, faults, capture, replay);
    announce(line.name());
    return capture.finish(server.run(stopFd));
}

} // namespace

int main(int argc, char **argv)
{
    sim::Options options;
    std::string error;
    if (!sim::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qx768-sim: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("qx768-sim %s\n", sim::simulatorVersion());
        return 0;
    }
    std::vector<sim::MemoryEntry> entries;
    if (!options.memoryFile.empty() &&
        !sim::loadMemoryFile(options.memoryFile,
                             sim::MemorySizes{options.coils, options.discreteInputs, options.holdingRegisters,
                                              options.inputRegisters},
                             options.stations, entries, error)) {
        std::fprintf(stderr, "qx768-sim: %s\n", error.c_str());
        return 2;
    }
    const int stopFd = sim::installStopSignal(error);
    if (stopFd < 0) {
        std::fprintf(stderr, "qx768-sim: %s\n", error.c_str());
        return 1;
    }
    try {
        return serve(options, entries, stopFd);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qx768-sim: %s\n", e.what());
        return 1;
    }
}
