#include "tcp_clients.h"

#include "libmodbus_master.h"

#include <QProcess>
#include <QStringList>

#include <cstdlib>

Rate libmodbusTcpLoop(const std::string &address, int words, double seconds)
{
    const std::size_t colon = address.rfind(':');
    const std::string host = address.substr(0, colon);
    const int port = std::atoi(address.c_str() + colon + 1);
    return libmodbusReadLoop(modbus_new_tcp(host.c_str(), port), words, seconds);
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
    rate.cpuNs = static_cast<long long>(fields.at(1).toDouble() * 1e9);
    rate.seconds = fields.at(2).toDouble();
    return rate;
}
