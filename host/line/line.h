// The host's side of the line, with RTU timing: silence before each frame,
// counted from the last byte on the line, a response timeout for the first
// reply byte and an inter-character timeout after it. Serial ports
// (optionally in the kernel's RS-485 mode, with the local echo of two-wire
// lines discarded), RTU over TCP, and Modbus TCP gateways
// (modbus_tcp_link.h).
#ifndef QX768_HOST_LINE_H
#define QX768_HOST_LINE_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

class ModbusTcpLink;

struct LineSettings {
    QString device;       // serial port path, or empty
    QString tcpHost;      // RTU over TCP (or Modbus TCP), or empty
    quint16 tcpPort = 0;
    bool modbusTcp = false; // the TCP peer is a Modbus TCP gateway
    int baud = 19200;
    char parity = 'E';
    int dataBits = 8;
    int stopBits = 1;
    int responseTimeoutMs = 1000;
    int charTimeoutMs = 50;
    bool rs485 = false;
    int rtsBeforeMs = 0;
    int rtsAfterMs = 0;
    bool echo = false;

    int bitsPerChar() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    // 3.5 character times, fixed at 1750 us above 19200 baud.
    int silenceUs() const { return baud > 19200 ? 1750 : (35 * bitsPerChar() * 100000) / baud; }
};

struct Reply {
    QByteArray bytes;   // exactly what arrived, at most what was expected
    bool exception = false;
    int exceptionCode = 0;
};

class Line {
public:
    explicit Line(const LineSettings &settings);
    ~Line();
    // Opens the port or connects; false with a one-line message. A parity
    // that the device cannot take (a pseudo-terminal has no parity bit)
    // falls back to none with a note in `note`.
    bool open(QString &error, QString &note);
    // The TCP peer closed or the serial device went away; `why` says which.
    bool lost(QString &why) const;
    // Closes what is left of the device.
    void close();
    // What the line is, for messages: the device path or host:port.
    QString name() const;
    // Sends the frame after the line's silence and collects the reply.
    Reply exchange(const QByteArray &frame, int replyLength);

private:
    // Drops bytes of an earlier, late reply; bounded in time, so a peer
    // that floods the line cannot hold the poller here.
    void flushInput();
    QByteArray readUpTo(int count, int firstByteMs);
    // The frame's silence runs from the end of the last byte on the line,
    // received or sent: this returns when it has passed.
    void waitForSilence();
    void noteSent(int frameBytes);

    LineSettings settings;
    std::unique_ptr<QIODevice> device;
    std::unique_ptr<ModbusTcpLink> modbusTcp; // transaction ids go on across reconnects
    qint64 quietSinceNs = 0; // monotonic time of the last byte on the line
};

#endif
