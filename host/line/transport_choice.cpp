#include "line/transport_choice.h"

#include "line/modbus_tcp_transport.h"
#include "line/pty_transport.h"
#include "line/rtu_tcp_transport.h"
#include "line/serial_transport.h"

std::unique_ptr<Transport> makeTransport(const LineSettings &settings)
{
    if (!settings.tcpHost.isEmpty() && settings.modbusTcp)
        return std::make_unique<ModbusTcpTransport>(settings);
    if (!settings.tcpHost.isEmpty())
        return std::make_unique<RtuTcpTransport>(settings);
    if (settings.simulator)
        return std::make_unique<PtyTransport>(settings);
    return std::make_unique<SerialTransport>(settings);
}
