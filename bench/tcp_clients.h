// Modbus TCP clients of bench/compare besides qx768-poll: a libmodbus master
// in this process and a pymodbus client in its own (bench/pymodbus_client.py),
// each reading `words` holding registers of station 1 in a loop, with the
// CPU it took from its own rusage.
#ifndef QX768_BENCH_TCP_CLIENTS_H
#define QX768_BENCH_TCP_CLIENTS_H

#include "rates.h"

#include <string>

// `address` is HOST:PORT.
Rate libmodbusTcpLoop(const std::string &address, int words, double seconds);
Rate pymodbusLoop(const std::string &python, const std::string &script, const std::string &address, int words,
                  double seconds);

#endif
