// The built-in simulator's pseudo-terminal: a serial port to the host's
// side, opened as one (the simulator has set it up; it has no parity bit,
// so the options ask for none), and timed as one, so that the silences the
// simulator sees are those of a real line at the chosen baud rate.
#ifndef QX768_HOST_PTY_TRANSPORT_H
#define QX768_HOST_PTY_TRANSPORT_H

#include "line/serial_transport.h"

namespace host {

class PtyTransport : public SerialTransport {
public:
    using SerialTransport::SerialTransport;
};

} // namespace host

#endif
