// A COM port through the Win32 communications calls, with the RTU timing of
// rtu_transport.h: `\\.\COMn` (which COM10 and above need), the frame
// settings in a DCB read back after they are set, COMMTIMEOUTS giving the
// wait for the first reply byte and the inter-character timeout, PurgeComm
// for the flush. RS-485 direction switching is the adapter's on Windows.
#ifndef QX768_HOST_WIN32_SERIAL_TRANSPORT_H
#define QX768_HOST_WIN32_SERIAL_TRANSPORT_H

#include "line/rtu_transport.h"

namespace host {

class Win32SerialTransport : public RtuTransport {
public:
    explicit Win32SerialTransport(const LineSettings &s);
    ~Win32SerialTransport() override;

    bool open(QString &error, QString &note) override;
    void close() override;
    bool lost(QString &why) const override;
    QString describe() const override;

protected:
    bool isOpen() const override;
    qint64 readable() override;
    bool waitReadable(int ms) override;
    QByteArray readRaw(qint64 most) override;
    void writeRaw(const QByteArray &bytes, int timeoutMs) override;
    qint64 wireNs(int frameBytes) const override;
    bool dropDeviceInput() override;

private:
    // The read timeouts in force: -1 returns at once with what is queued,
    // n > 0 waits up to n ms for the first byte.
    bool setReadWait(int ms);
    qint64 queued();
    void fail(const char *call);

    void *port = nullptr; // the port's HANDLE
    int readWaitMs = 0;   // as set with setReadWait, 0 before the first
    QByteArray pending;   // read while waiting, not yet taken
    QString failure;      // the call that failed, once the port is unusable
};

} // namespace host

#endif
