// A serial port through QSerialPort, optionally in the kernel's RS-485 mode
// (Linux), with the RTU timing of rtu_transport.h. The only file of the host
// that knows QSerialPort.
#ifndef QX768_HOST_SERIAL_TRANSPORT_H
#define QX768_HOST_SERIAL_TRANSPORT_H

#include "line/rtu_transport.h"

#include <memory>

class QSerialPort;

namespace host {

class SerialTransport : public RtuTransport {
public:
    explicit SerialTransport(const LineSettings &s);
    ~SerialTransport() override;

    bool open(QString &error, QString &note) override;
    void close() override;
    bool lost(QString &why) const override;
    QString describe() const override;

protected:
    QIODevice *device() const override;
    qint64 wireNs(int frameBytes) const override;
    bool dropDeviceInput() override;
    bool seesDeviceInput() const override;
    void writeRaw(const QByteArray &bytes, int timeoutMs) override;

private:
    std::unique_ptr<QSerialPort> port;
};

} // namespace host

#endif
