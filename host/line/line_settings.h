// What the host's line is and its RTU timing, as the options give them.
#ifndef QX768_HOST_LINE_SETTINGS_H
#define QX768_HOST_LINE_SETTINGS_H

#include <QByteArray>
#include <QString>

namespace host {

struct LineSettings {
    QString device;       // serial port path, or empty
    QString tcpHost;      // RTU over TCP (or Modbus TCP), or empty
    quint16 tcpPort = 0;
    bool modbusTcp = false; // the TCP peer is a Modbus TCP gateway
    int unitZeroStation = -1; // Modbus TCP: the driver's stand-in for unit 0 (unit_zero.h), or -1
    bool simulator = false; // `device` is the pseudo-terminal of the built-in simulator
    int baud = 19200;
    char parity = 'E';
    int dataBits = 8;
    int stopBits = 1;
    int responseTimeoutMs = 1000;
    int charTimeoutMs = 50;
    // After a timeout, how long to listen for the late reply before the next
    // request goes out: -1 the response timeout, 0 never.
    int lateGuardMs = -1;
    bool rs485 = false;
    int rtsBeforeMs = 0;
    int rtsAfterMs = 0;
    bool echo = false;
    // The driver's record framing: its replies are judged by length and
    // checksum alone, and the line has no request of that framing to prove
    // itself in step with.
    bool recordFraming = false;

    int bitsPerChar() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    // 3.5 character times, fixed at 1750 us above 19200 baud.
    int silenceUs() const { return baud > 19200 ? 1750 : (35 * bitsPerChar() * 100000) / baud; }
};

struct Reply {
    QByteArray bytes;   // exactly what arrived: one frame, as far as it came
    bool exception = false;
    int exceptionCode = 0;
};

} // namespace host

#endif
