// One exchange with a Modbus TCP gateway on a connected socket: the driver's
// RTU frame goes out as a Modbus TCP request (modbus_tcp.h) and the reply
// comes back as the RTU reply the driver judges.
//
// Timing: the whole reply must arrive within the response timeout, counted
// from the send; TCP carries no character timing. What is read is bounded
// by the length the reply's header gives, and never more than one Modbus
// TCP frame; bytes of an earlier, late reply are dropped before each send.
#ifndef QX768_HOST_MODBUS_TCP_LINK_H
#define QX768_HOST_MODBUS_TCP_LINK_H

#include <QByteArray>
#include <QIODevice>

class ModbusTcpLink {
public:
    // The RTU reply for `rtuFrame`: empty when nothing came, when the frame
    // is no RTU frame (it is not sent), and for a frame that expects no
    // reply (replyLength 0, station 0).
    QByteArray exchange(QIODevice &socket, const QByteArray &rtuFrame, int replyLength, int responseTimeoutMs);

    // The transaction id of the last request.
    quint16 lastTransaction() const { return transaction; }

private:
    quint16 transaction = 0;
};

#endif
