// The words a capture is made of: which way a frame went on a Modbus line,
// what kind of line it was, and from which end it was recorded.
#ifndef QX768_CAPTURE_TYPES_H
#define QX768_CAPTURE_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

using Bytes = std::vector<std::uint8_t>;

// A request goes to the slave, a reply (or any fragment the slave sent)
// to the master, whichever end recorded it.
enum class Direction { ToSlave, ToMaster };

// RTU bytes as they are on a serial line (also RTU over TCP); or Modbus TCP,
// recorded as the real MBAP bytes inside TCP packets.
enum class LineKind { Rtu, ModbusTcp };

// The end of the line that made the capture: a master's outbound frames are
// requests, a slave's inbound ones are.
enum class Side { Master, Slave };

} // namespace capture

#endif
