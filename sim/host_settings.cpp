#include "host_settings.h"

namespace sim {

#ifndef _WIN32
namespace {

const struct {
    int baud;
    speed_t speed;
} kSpeeds[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
               {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
               {230400, B230400}, {460800, B460800}, {921600, B921600}};

int baudOf(speed_t speed)
{
    for (const auto &s : kSpeeds)
        if (s.speed == speed)
            return s.baud;
    return 0;
}

} // namespace

bool speedOf(int baud, speed_t &speed)
{
    for (const auto &s : kSpeeds)
        if (s.baud == baud) {
            speed = s.speed;
            return true;
        }
    return false;
}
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
    if (tcgetattr(fd, &t) != 0 || !speedOf(o.baud, wanted))
        return true;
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
