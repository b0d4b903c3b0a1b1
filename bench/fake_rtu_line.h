// An in-process stand-in for a serial line with a PLC on it: a pseudo-terminal
// whose far end this object holds. A reply put on the line before a request
// is sent is what the master then reads, so a Modbus master can be driven
// without a second thread or process and without waiting for anything.
#ifndef QX768_BENCH_FAKE_RTU_LINE_H
#define QX768_BENCH_FAKE_RTU_LINE_H

#include <QByteArray>
#include <string>

class FakeRtuLine {
public:
    FakeRtuLine();
    ~FakeRtuLine();
    FakeRtuLine(const FakeRtuLine &) = delete;
    FakeRtuLine &operator=(const FakeRtuLine &) = delete;

    bool ok() const { return master >= 0; }
    // The device path a master opens.
    const std::string &path() const { return devicePath; }
    // Queues bytes for the master to read.
    bool put(const QByteArray &bytes);
    // Takes what the master wrote so far (up to 4 KiB).
    QByteArray take();

private:
    int master = -1;
    int keepOpen = -1; // holds the device side open between masters
    std::string devicePath;
};

#endif
