// RTU frames over TCP (a serial device server): the RTU timing of
// rtu_transport.h on a socket, the frame's time on the far wire left to
// the server.
#ifndef QX768_HOST_RTU_TCP_TRANSPORT_H
#define QX768_HOST_RTU_TCP_TRANSPORT_H

#include "line/rtu_transport.h"

#include <QTcpSocket>

#include <memory>

class RtuTcpTransport : public RtuTransport {
public:
    using RtuTransport::RtuTransport;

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

private:
    std::unique_ptr<QTcpSocket> socket;
};

#endif
