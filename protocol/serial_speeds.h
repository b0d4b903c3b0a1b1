// The speeds a serial port is set to by name on Linux (termios's B
// constants), slowest first: the host's termios line and the simulator's
// serial line set these, and the simulator refuses any other at its
// command line. One list, spelled once: QX768_SERIAL_SPEEDS(X) calls X with
// each speed, for the table of numbers here and for termios's names
// (protocol/termios_line.h).
#ifndef OSTREL_PROTOCOL_SERIAL_SPEEDS_H
#define OSTREL_PROTOCOL_SERIAL_SPEEDS_H

#include <string>

#define QX768_SERIAL_SPEEDS(X)                                                                                         \
    X(50) X(75) X(110) X(134) X(150) X(200) X(300) X(600) X(1200) X(1800) X(2400) X(4800) X(9600) X(19200) X(38400)  \
    X(57600) X(115200) X(230400) X(460800) X(500000) X(576000) X(921600) X(1000000) X(1152000) X(1500000)          \
    X(2000000) X(2500000) X(3000000) X(3500000) X(4000000)

namespace qx768 {

#define QX768_SPEED_NUMBER(baud) baud,
constexpr int kSerialSpeeds[] = {QX768_SERIAL_SPEEDS(QX768_SPEED_NUMBER)};
#undef QX768_SPEED_NUMBER

constexpr bool isSerialSpeed(int baud)
{
    for (const int s : kSerialSpeeds)
        if (s == baud)
            return true;
    return false;
}

// "50, 75, ... or 4000000", for a message that names them.
std::string serialSpeedsText();

} // namespace qx768

#endif
