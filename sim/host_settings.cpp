/*
 * Reads the terminal settings through the simulator's own descriptor and compares them with the
 * options; on a mismatch it turns the speed back into a number for the message.
 */
#include "host_settings.h"

#ifndef _WIN32
#include "protocol/termios_line.h"
#endif

namespace sim {

#ifndef _WIN32
namespace {

// The speed termios reads back, as a baud rate; 0 for one it has no name for.
int baudOf(speed_t speed)
{
    // A speed_t is a code that need not equal the baud rate, so each known rate is converted and
    // compared.
    for (const int baud : qx768::kSerialSpeeds) {
        speed_t s{};
        if (qx768::termiosSpeed(baud, s) && s == speed)
            return baud;
    }
    return 0;
}

} // namespace
#endif

bool hostSettingsMatch(int fd, const Options &o, std::string &why)
{
#ifdef _WIN32
    (void)fd;
    (void)o;
    (void)why;
    return true;
#else
    termios t{};
    speed_t wanted = 0;
    // Settings that cannot be read, or a rate termios lacks, count as a match and leave `why`
    // untouched.
    if (tcgetattr(fd, &t) != 0 || !qx768::termiosSpeed(o.baud, wanted))
        return true;
    // Any size but CS7 counts as 8 bits, CS5 and CS6 included.
    const int dataBits = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    const int stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    if (cfgetospeed(&t) == wanted && dataBits == o.dataBits && stopBits == o.stopBits)
        return true;
    const int baud = baudOf(cfgetospeed(&t));
    why = "the host's end is at " + (baud > 0 ? std::to_string(baud) : std::string("another")) + " baud, " +
          std::to_string(dataBits) + " data bits, " + std::to_string(stopBits) + " stop bits: ignored";
    return false;
#endif
}

} // namespace sim
