// What the host's and the simulator's serial lines on a POSIX system set up
// alike with termios: the name of each speed of protocol/serial_speeds.h,
// and a parity a device may not keep. POSIX only, and header-only, so that
// the protocol's library stays standard C++.
#ifndef OSTREL_PROTOCOL_TERMIOS_LINE_H
#define OSTREL_PROTOCOL_TERMIOS_LINE_H

#include "protocol/serial_speeds.h"

#include <termios.h>

namespace qx768 {

// False for a speed termios has no name for.
inline bool termiosSpeed(int baud, speed_t &speed)
{
    switch (baud) {
#define QX768_SPEED_CASE(n)                                                                                            \
    case n: speed = B##n; return true;
        QX768_SERIAL_SPEEDS(QX768_SPEED_CASE)
#undef QX768_SPEED_CASE
    }
    return false;
}

enum class ParityTaken { Set, NoneInstead, Failed };

// Sets even ('E') or odd parity on `fd`, whose settings `none` are in
// force. A device that refuses it, or keeps no parity bit (a
// pseudo-terminal), is set back to `none` (NoneInstead); Failed, with
// errno, when even that cannot be set.
inline ParityTaken setParityOrNone(int fd, const termios &none, char parity)
{
    termios wanted = none, now{};
    wanted.c_cflag |= PARENB | (parity == 'O' ? PARODD : 0);
    if (tcsetattr(fd, TCSANOW, &wanted) == 0 && tcgetattr(fd, &now) == 0 &&
        (now.c_cflag & (PARENB | PARODD)) == (wanted.c_cflag & (PARENB | PARODD)))
        return ParityTaken::Set;
    return tcsetattr(fd, TCSANOW, &none) == 0 ? ParityTaken::NoneInstead : ParityTaken::Failed;
}

} // namespace qx768

#endif
