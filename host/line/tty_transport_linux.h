// A serial port (or pseudo-terminal) on Linux, opened and set up directly
// with termios, with the RTU timing of rtu_transport.h. Against QSerialPort
// it keeps no lock file in /var/lock (whose creation syncs the disk before
// the port opens): the port is held by an advisory lock on the device and
// the kernel's exclusive mode instead, which other programs that honour
// either see as QSerialPort's. It reads what the kernel holds into a buffer
// of its own in one call after each wait. Linux only; ports at a baud rate
// termios has no constant for go through SerialTransport (QSerialPort).
#ifndef QX768_HOST_TTY_TRANSPORT_LINUX_H
#define QX768_HOST_TTY_TRANSPORT_LINUX_H

#include "line/rtu_transport.h"

namespace host {

class TtyTransport : public RtuTransport {
public:
    using RtuTransport::RtuTransport;
    ~TtyTransport() override;

    // True when termios has a constant for the baud rate.
    static bool takes(const LineSettings &settings);

    bool open(QString &error, QString &note) override;
    void close() override;
    bool lost(QString &why) const override;
    QString describe() const override;

protected:
    bool isOpen() const override { return fd >= 0; }
    qint64 readable() override { return buffer.size() - readAt; }
    bool waitReadable(int ms) override;
    QByteArray readRaw(qint64 most) override;
    void writeRaw(const QByteArray &bytes, int timeoutMs) override;
    qint64 wireNs(int frameBytes) const override;
    bool dropDeviceInput() override;
    bool seesDeviceInput() const override { return true; }

private:
    bool fail(QString &error, const QString &what);
    // "in use by another program (PID ...)" when the holder can be found.
    QString inUse() const;

    int fd = -1;
    QByteArray buffer; // read from the device, from readAt on not yet taken
    int readAt = 0;
    QString gone;      // why the device went away, once it has
};

} // namespace host

#endif
