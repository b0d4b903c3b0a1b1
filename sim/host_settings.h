// On a pseudo-terminal the host's settings are what it set on its end,
// which the simulator's end reads back: a pty carries every byte at any
// baud rate, so --check-host-settings ignores requests while the host's end
// is at other settings than the simulator's, as a device on a line at other
// settings hears only garbage. Parity cannot be compared: a pty keeps none.
#ifndef QX768_SIM_HOST_SETTINGS_H
#define QX768_SIM_HOST_SETTINGS_H

#include "options.h"

#include <string>

namespace sim {

// Whether the host's end of the pty `fd` is at the baud rate, data bits and
// stop bits of `options`; if not, `why` says what it is at.
bool hostSettingsMatch(int fd, const Options &options, std::string &why);

} // namespace sim

#endif
