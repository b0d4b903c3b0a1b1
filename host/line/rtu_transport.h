// The RTU timing of a byte stream, shared by the serial port, the
// simulator's pseudo-terminal and RTU over TCP: a frame goes out after the
// line's silence (3.5 characters, counted from the last byte on the line,
// received or sent), its reply's first byte is awaited for the response
// timeout and each further byte for the inter-character timeout. A two-wire
// line's local echo of the frame is read and dropped.
#ifndef QX768_HOST_RTU_TRANSPORT_H
#define QX768_HOST_RTU_TRANSPORT_H

#include "line/transport.h"

class RtuTransport : public Transport {
public:
    using Transport::Transport;

    bool send(const QByteArray &rtuFrame) override;
    QByteArray readReply(int length, int firstByteMs) override;
    void flush() override;
    // A slave that answers after the response timeout puts its reply on the
    // line while the next request is sent: an RTU reply names no request,
    // so it would be taken for that one's (a Modbus TCP reply names its
    // transaction). After a timeout the line is watched for the guard time,
    // or until a reply of the length expected has come and the line fell
    // silent again, whichever ends first.
    QByteArray awaitLateReply() override;

protected:
    // The silence runs from the opening of the line.
    void opened() override;
    void lineQuietNow();
    // How long the frame takes on the wire after the device has taken it
    // (a serial port's UART sends it later); 0 for a socket.
    virtual qint64 wireNs(int frameBytes) const;
    // Drops what the device holds below the stream (a serial port's kernel
    // buffer); true when there was something.
    virtual bool dropDeviceInput();
    // True when dropDeviceInput asks the device itself (a serial port's
    // kernel buffer), so that an empty answer means a quiet line.
    virtual bool seesDeviceInput() const;

private:
    QByteArray readUpTo(int count, int firstByteMs);

    qint64 quietSinceNs = 0; // monotonic time of the last byte on the line
    int lateLength = 0;      // the reply length of a request that timed out; 0: none
    int lookingFlushes = 0;  // flushes left that look for late bytes
};

#endif
