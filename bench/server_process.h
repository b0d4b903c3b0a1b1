// A server for bench/compare in its own process (qx768-sim, the pymodbus
// server): started with its arguments, its first line of output read as the
// address it serves (a pty path or ADDRESS:PORT), stopped with it.
#ifndef QX768_BENCH_SERVER_PROCESS_H
#define QX768_BENCH_SERVER_PROCESS_H

#include <QProcess>
#include <QStringList>
#include <string>

struct ServerProcess {
    QProcess process;
    std::string address;
    bool start(const std::string &program, const QStringList &args);
    ~ServerProcess();
};

#endif
