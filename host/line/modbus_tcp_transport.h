// A Modbus TCP gateway: the driver's RTU frame goes out as a Modbus TCP
// request (modbus_tcp.h) and the reply comes back as the RTU reply the
// driver judges.
//
// Timing: the whole reply must arrive within the response timeout, counted
// from the send; TCP carries no character timing. What is read is bounded
// by the length the reply's header gives, and never more than one Modbus
// TCP frame: a reply that is there whole is taken in one read. Bytes of an
// earlier, late reply are dropped before each send.
#ifndef QX768_HOST_MODBUS_TCP_TRANSPORT_H
#define QX768_HOST_MODBUS_TCP_TRANSPORT_H

#include "line/tcp_socket.h"
#include "line/transport.h"

#include <QElapsedTimer>

class ModbusTcpTransport : public TcpLine<Transport> {
public:
    using TcpLine<Transport>::TcpLine;

    // False, and nothing sent, when the frame is no RTU frame.
    bool send(const QByteArray &rtuFrame) override;
    // `firstByteMs` bounds the whole reply, counted from the send.
    QByteArray readReply(int length, int firstByteMs) override;
    void flush() override;

    // The transaction id of the last request; they go on across reconnects.
    quint16 lastTransaction() const { return transaction; }

protected:
    void opened() override { lookingFlushes = kFlushesLookingAfterTrouble; }

private:
    quint16 transaction = 0;
    quint8 station = 0;   // of the last request
    QElapsedTimer sentAt; // of the last request
    int lookingFlushes = 0; // flushes left that look for late bytes
};

#endif
