// A Modbus TCP gateway: the driver's RTU frame goes out as a Modbus TCP
// request (modbus_tcp.h) and the reply comes back as the RTU reply the
// driver judges. The driver's stand-in for unit 0 goes on the wire as unit
// 0, and unit 0's reply comes back to it (unit_zero.h).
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

namespace host {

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
    QString replyMismatch() const override { return mismatch; }

protected:
    void opened() override { lookingFlushes = kFlushesLookingAfterTrouble; }

private:
    quint16 transaction = 0;
    quint8 station = 0;   // of the last request, as the driver framed it
    quint8 unit = 0;      // of the last request on the wire: 0 for the stand-in of unit 0
    QElapsedTimer sentAt; // of the last request
    QString mismatch;     // why the last reply was not the request's
    int lookingFlushes = 0; // flushes left that look for late bytes
    // Kept from exchange to exchange, so that an exchange allocates none.
    QByteArray request, adu, rtuReply;
};

} // namespace host

#endif
