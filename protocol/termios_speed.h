// termios's name for each speed of protocol/serial_speeds.h. POSIX only, and
// header-only, so that the protocol's library stays standard C++.
#ifndef OSTREL_PROTOCOL_TERMIOS_SPEED_H
#define OSTREL_PROTOCOL_TERMIOS_SPEED_H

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

} // namespace qx768

#endif
