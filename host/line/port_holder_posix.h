// Who holds a serial port that would not open: the program with the
// advisory lock on the device (as qx768-poll and QSerialPort take it), read
// from /proc/locks, or the one named by a UUCP-style lock file
// (LCK..ttyUSB0, as QSerialPort and older tools leave one).
#ifndef QX768_HOST_PORT_HOLDER_POSIX_H
#define QX768_HOST_PORT_HOLDER_POSIX_H

#include <QString>

namespace host {

// "in use by another program (PID 11960, qx768-poll)", with "; lock file
// PATH" when a lock file named it; empty when no holder can be found.
QString portHolder(const QString &device);

} // namespace host

#endif
