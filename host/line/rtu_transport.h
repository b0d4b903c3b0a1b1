// The RTU timing of a byte stream, shared by the serial port, the
// simulator's pseudo-terminal and RTU over TCP: a frame goes out after the
// line's silence (3.5 characters, counted from the last byte on the line,
// received or sent), its reply's first byte is awaited for the response
// timeout and each further byte for the inter-character timeout. A two-wire
// line's local echo of the frame is read and dropped.
#ifndef QX768_HOST_RTU_TRANSPORT_H
#define QX768_HOST_RTU_TRANSPORT_H

#include "line/outstanding_replies.h"
#include "line/transport.h"

namespace host {

class RtuTransport : public Transport {
public:
    using Transport::Transport;

    bool send(const QByteArray &rtuFrame) override;
    QByteArray readReply(int length, int firstByteMs) override;
    void flush() override;
    // A slave that answers after the response timeout puts its reply on the
    // line while a later request waits for its own, and an RTU reply names
    // no request. So the requests that got no reply are kept
    // (outstanding_replies.h) until a reply settles them. After a timeout
    // the line is first watched for the guard time (not for a station that
    // never answered), ending once the station is in step; then, where a
    // reply to the next frame could be mistaken for one still outstanding,
    // a probe whose reply cannot be goes first, and only its reply puts the
    // line in step. In the record framing only the guard is kept.
    bool resync(const QByteArray &rtuFrame, int replyLength) override;
    // Sends the frame and reads replies until one that is its own, or one
    // that answers nothing outstanding (which the driver then judges);
    // those of earlier requests are dropped as late.
    Reply exchange(const QByteArray &rtuFrame, int replyLength) override;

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
    // One reply frame: its first byte within `firstByteMs`, then as long as
    // its function code says (up to `length` bytes where it says nothing),
    // each further byte within the inter-character timeout.
    QByteArray readFrame(int length, int firstByteMs);
    // The guard of the record framing: listens for the late reply.
    QByteArray awaitLateReply();
    // Reads frames until the reply to the request sent last (at `sentNs`),
    // dropping late ones; empty when none came in time.
    QByteArray replyTo(int replyLength, int station, qint64 sentNs);
    // A frame has come: true when it is a late reply (dropped, and told),
    // false when it is the reply to the request of `station` sent last or
    // answers nothing outstanding.
    bool dropIfLate(const QByteArray &frame, int station);
    // Judges what already came, without waiting (bounded in time as the
    // flush is).
    void drainLate();

    qint64 quietSinceNs = 0; // monotonic time of the last byte on the line
    int lateLength = 0;      // the record framing: the reply length of a request that timed out; 0: none
    int lookingFlushes = 0;  // flushes left that look for late bytes
    int timedOutStation = -1; // the station of the request that got no reply just now
    QByteArray ahead;         // bytes read past the end of a frame, the next one's
    OutstandingReplies outstanding;
};

} // namespace host

#endif
