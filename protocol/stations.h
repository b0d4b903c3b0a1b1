// Station numbers: the broadcast, the range a Modbus line addresses, and
// what one station byte carries.
#ifndef OSTREL_PROTOCOL_STATIONS_H
#define OSTREL_PROTOCOL_STATIONS_H

namespace qx768 {

// Station 0 reaches every station and is answered by none.
constexpr int kBroadcastStation = 0;
// The stations of a Modbus line; 248 to 255 are reserved.
constexpr int kFirstStation = 1;
constexpr int kLastModbusStation = 247;
constexpr bool isModbusStation(int station) { return station >= kFirstStation && station <= kLastModbusStation; }
// A station goes on the wire as one byte: 0 (every station, no reply) to
// 255. Any other value has no frame: cut to its low byte it would address
// another station, 256 even every PLC on the line.
constexpr int kLastStation = 255;
constexpr bool isWireStation(int station) { return station >= 0 && station <= kLastStation; }

} // namespace qx768

#endif
