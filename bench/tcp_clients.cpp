/*
 * Measures a client's reading loop in two ways, both giving a Rate. The libmodbus loop runs on the
 * calling thread and times itself with a Window, while the pymodbus one starts a script and parses
 * the three numbers it prints. A failure sets the error text, which makes perSecond() return -1.
 */
#include "tcp_clients.h"

#include "process_cpu.h"

#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <modbus.h>

Rate libmodbusTcpLoop(const std::string &address, int words, double seconds)
{
    Rate rate;
    // Split at the last colon: localhost:1502 gives localhost and 1502.
    const std::size_t colon = address.rfind(':');
    const std::string host = address.substr(0, colon);
    const int port = std::atoi(address.c_str() + colon + 1);
    modbus_t *ctx = modbus_new_tcp(host.c_str(), port);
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
        // CPU is counted from the first pass inside the window, which leaves out connecting and
        // the warm-up reads.
        if (cpuStart < 0 && now >= w.start)
            cpuStart = threadCpuNs();
        // `now` dates from before the request, so a read begun in the warm-up is not counted even
        // if it ends in the window, while one begun just before the end is.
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

Rate pymodbusLoop(const std::string &python, const std::string &script, const std::string &address, int words,
                  double seconds)
{
    Rate rate;
    QProcess client;
    client.setStandardErrorFile(QProcess::nullDevice());
    client.start(QString::fromStdString(python),
                 {QString::fromStdString(script), QString::fromStdString(address), QString::number(words),
                  QString::number(seconds)});
    // The limit is the measured time plus 30 s for everything around it: 2 s of measuring allows
    // 32,000 ms.
    if (!client.waitForFinished(static_cast<int>(seconds * 1000) + 30000) || client.exitCode() != 0) {
        client.kill();
        client.waitForFinished(3000);
        rate.error = "pymodbus client failed (python3-pymodbus: scripts/bootstrap installs it)";
        return rate;
    }
    const QStringList fields = QString::fromLatin1(client.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (fields.size() != 3) {
        rate.error = "pymodbus client printed no figures";
        return rate;
    }
    rate.exchanges = fields.at(0).toDouble();
    // The script prints CPU in seconds: 0.25 becomes 250,000,000 ns.
    rate.cpuNs = static_cast<long long>(fields.at(1).toDouble() * 1e9);
    rate.seconds = fields.at(2).toDouble();
    return rate;
}
