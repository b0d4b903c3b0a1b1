/*
 * Counts complete register reads over one connection within a timed window, leaving out those
 * begun before the window's start.
 */
#include "libmodbus_master.h"

#include "process_cpu.h"

#include <cerrno>
#include <cstdint>

Rate libmodbusReadLoop(modbus_t *ctx, int words, double seconds)
{
    Rate rate;
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        rate.error = std::string("libmodbus: ") + modbus_strerror(errno);
        if (ctx != nullptr)
            modbus_free(ctx);
        return rate;
    }
    std::uint16_t registers[125];
    long long good = 0;
    long long cpuStart = -1;
    const Window w(seconds);
    for (long long now = monotonicNs(); now < w.end; now = monotonicNs()) {
        // The CPU baseline is taken on the first pass at or after w.start, which keeps connecting
        // and earlier reads out of the figure.
        if (cpuStart < 0 && now >= w.start)
            cpuStart = threadCpuNs();
        if (modbus_read_registers(ctx, 0, words, registers) == words && now >= w.start)
            ++good;
    }
    rate.cpuNs = threadCpuNs() - cpuStart;
    modbus_close(ctx);
    modbus_free(ctx);
    rate.exchanges = static_cast<double>(good);
    rate.seconds = seconds;
    return rate;
}
