// The host's side of one line, whatever carries it. The poller hands each
// of the driver's RTU frames to `exchange` and gets back the reply the
// driver judges; a backend (serial port, RTU over TCP, Modbus TCP gateway,
// the simulator's pseudo-terminal) says how the bytes go out and come back,
// and `makeTransport` (transport_choice.h) picks one from the options.
//
// Every byte a backend writes or reads goes through `put` and `take`, so a
// tap set on the transport sees all of them, in order, with the time they
// crossed the line and their direction, whichever backend it is.
#ifndef QX768_HOST_TRANSPORT_H
#define QX768_HOST_TRANSPORT_H

#include "line/line_settings.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace host {

enum class Direction { Sent, Received };

// After a reply that did not come whole (a timeout, a reply cut short, one
// for another request) the late rest may still come, and a line just opened
// may hold bytes from before: the flushes before this many sends look for
// them. On a line that answers whole, a flush looks
// only at what the device already holds, so an exchange costs no readiness
// probe of its own.
constexpr int kFlushesLookingAfterTrouble = 8;

// Watches the bytes on the line. Called on the communication thread; the
// bytes are as they crossed (a Modbus TCP request with its header, a
// serial reply in the fragments it came in, the echo of a two-wire line).
class LineTap {
public:
    virtual ~LineTap() = default;
    virtual void crossed(Direction direction, const QByteArray &bytes, qint64 wireNs) = 0;
};

// Told what an RTU line does to stay in step after a request that got no
// reply (outstanding_replies.h), as it happens, on the communication thread.
class StepListener {
public:
    virtual ~StepListener() = default;
    // A reply to an earlier request of `station` was dropped; the station
    // took `latencyNs` for it (0: not known), counted from the sending of
    // the request, or from its reply before when that came later. `station`
    // is -1 for bytes that answer nothing sent.
    virtual void lateReply(const QByteArray &bytes, int station, qint64 latencyNs) = 0;
    // A request that proves the line in step went out, and what came for
    // it (empty: nothing); `inStep` when its reply came.
    virtual void probeSent(const QByteArray &frame) = 0;
    virtual void probeAnswered(const QByteArray &reply, bool inStep) = 0;
};

class Transport {
public:
    explicit Transport(const LineSettings &s) : settings(s) {}
    virtual ~Transport() = default;
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    // Opens the port or connects; false with a one-line message. A setting
    // the device cannot take may fall back, with a note in `note`.
    virtual bool open(QString &error, QString &note) = 0;
    // Closes what is left of the device; open may be called again.
    virtual void close() = 0;
    // The TCP peer closed or the device went away; `why` says which.
    virtual bool lost(QString &why) const = 0;
    // What the line is, for messages: the device path or host:port.
    virtual QString describe() const = 0;

    // Sends one of the driver's RTU frames as this line carries it, when the
    // line's timing allows; false when nothing was sent.
    virtual bool send(const QByteArray &rtuFrame) = 0;
    // The reply to the frame sent last, as the RTU reply the driver expects:
    // at most `length` bytes, the first within `firstByteMs`, the rest by
    // the line's own rule (the inter-character timeout, or the length a
    // Modbus TCP header gives). A complete exception reply ends it early.
    virtual QByteArray readReply(int length, int firstByteMs) = 0;
    // Drops bytes of an earlier, late reply, bounded in time.
    virtual void flush() = 0;
    // Before `rtuFrame` goes out, after a request that got no reply: drops
    // late replies and, where one could be taken for this frame's, first
    // proves the line in step; false when it could not, and the frame must
    // not go out now (it counts as unanswered). Lines whose replies name
    // their request have nothing to do.
    virtual bool resync(const QByteArray &rtuFrame, int replyLength);
    // Why the last reply is not the reply to the request, when the line
    // knows it better than the bytes handed on show (a Modbus TCP header
    // field); empty otherwise.
    virtual QString replyMismatch() const { return QString(); }

    // Reads whatever arrives within `ms` and drops it (a late reply after a
    // timeout); returns what came, which the tap has seen too.
    QByteArray discardFor(int ms);

    // flush, send and read: one request and its reply.
    virtual Reply exchange(const QByteArray &rtuFrame, int replyLength);

    // Null for none. Not owned; it must outlive the transport's use.
    void setTap(LineTap *t) { tap = t; }
    void setStepListener(StepListener *l) { steps = l; }

protected:
    // Called by a backend when the line has opened.
    virtual void opened() {}

    // The byte stream under the line. A backend on a QIODevice (a Qt serial
    // port, a socket) gives the device, null while closed, and the stream
    // comes from it; one on another handle gives the five calls below.
    virtual QIODevice *device() const { return nullptr; }
    virtual bool isOpen() const { return device() != nullptr; }
    // Bytes that can be read now, without waiting.
    virtual qint64 readable() { return device()->bytesAvailable(); }
    // True when bytes are there, or came within `ms` (0: only a look).
    virtual bool waitReadable(int ms) { return device()->waitForReadyRead(ms); }
    virtual QByteArray readRaw(qint64 most) { return device()->read(most); }
    // The same appended to `out`; a backend with a buffer of its own copies
    // straight from it.
    virtual void readRawInto(QByteArray &out, qint64 most) { out += readRaw(most); }
    // Writes all of it, waiting up to `timeoutMs` for the device to take it.
    virtual void writeRaw(const QByteArray &bytes, int timeoutMs);

    // The observed reads and writes: backends read and write only through these.
    QByteArray take(qint64 most);
    void takeInto(QByteArray &out, qint64 most);
    void put(const QByteArray &bytes, int timeoutMs);

    const LineSettings settings;
    StepListener *steps = nullptr;

private:
    LineTap *tap = nullptr;
};

} // namespace host

#endif
