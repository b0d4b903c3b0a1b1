/*
 * Tests the options in a fixed order and builds the backend of the first match, with network lines
 * ahead of local devices.
 */
#include "line/transport_choice.h"

#include "line/modbus_tcp_transport.h"
#include "line/rtu_tcp_transport.h"
#ifdef Q_OS_WIN
#include "line/win32_serial_transport.h"
#else
#include "line/pty_transport.h"
#include "line/serial_transport.h"
#endif
#ifdef Q_OS_LINUX
#include "line/tty_transport_linux.h"
#endif

namespace host {

std::unique_ptr<Transport> makeTransport(const LineSettings &settings)
{
    if (!settings.tcpHost.isEmpty() && settings.modbusTcp)
        return std::make_unique<ModbusTcpTransport>(settings);
    if (!settings.tcpHost.isEmpty())
        return std::make_unique<RtuTcpTransport>(settings);
#ifdef Q_OS_WIN
    // The built-in simulator is on RTU over TCP there (simulator_process.h).
    return std::make_unique<Win32SerialTransport>(settings);
#else
#ifdef Q_OS_LINUX
    // Only the baud rate decides here, ahead of the simulator test: on Linux a simulator line at a
    // rate termios knows gets this backend too, and PtyTransport only the other rates.
    if (TtyTransport::takes(settings))
        return std::make_unique<TtyTransport>(settings);
#endif
    if (settings.simulator)
        return std::make_unique<PtyTransport>(settings);
    return std::make_unique<SerialTransport>(settings);
#endif
}

} // namespace host
