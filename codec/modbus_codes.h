// Modbus RTU function codes and frame sizes used by the driver, the limits
// of one frame, and the codes of a request's operation.
#ifndef OSTREL_CODEC_MODBUS_CODES_H
#define OSTREL_CODEC_MODBUS_CODES_H

namespace qx768 {

constexpr int kFunctionReadCoils = 1;
constexpr int kFunctionReadDiscreteInputs = 2;
constexpr int kFunctionReadHoldingRegisters = 3;
constexpr int kFunctionReadInputRegisters = 4;
constexpr int kFunctionWriteSingleCoil = 5;
constexpr int kFunctionWriteSingleRegister = 6;
constexpr int kFunctionWriteMultipleCoils = 15;
constexpr int kFunctionWriteMultipleRegisters = 16;

// Station 0 reaches every station and is answered by none.
constexpr int kBroadcastStation = 0;
// A station goes on the wire as one byte: 0 (every station, no reply) to
// 255. Any other value has no frame: cut to its low byte it would address
// another station, 256 even every PLC on the line.
constexpr int kLastStation = 255;
constexpr bool isWireStation(int station) { return station >= 0 && station <= kLastStation; }
// Set in the function byte of an exception reply.
constexpr int kExceptionBit = 0x80;

// A read request, a write-single request and every write echo are 8 bytes:
// station, function, two 16-bit fields, CRC.
constexpr int kFixedFrameLength = 8;
// Bytes of a read reply around its data: station, function, byte count
// before it, the CRC after it.
constexpr int kReadReplyDataOffset = 3;
constexpr int kReadReplyOverhead = kReadReplyDataOffset + 2;
// Write multiple registers: station, function, address, quantity, byte count
// before the data, the CRC after it.
constexpr int kWriteMultipleHeaderLength = 7;
constexpr int kWriteMultipleOverhead = kWriteMultipleHeaderLength + 2;
// The largest quantity a 16-bit field carries.
constexpr int kMaxQuantity = 0xFFFF;
// What one Modbus request carries: a read reply holds at most 250 data
// bytes (125 registers, or 2000 bits in 250 bytes), and one write-multiple
// request at most 123 registers. Longer blocks have no frame.
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxReadBitBytes = 250;
constexpr int kMaxWriteRegisters = 123;
// Coil values of function 5.
constexpr int kCoilOn = 0xFF;
constexpr int kCoilOff = 0x00;
// QueuedRequest::operation.
constexpr int kOperationRead = 0;
constexpr int kOperationWrite = 1;

// Modbus addresses are 16 bits: no frame reaches more than 65536 elements.
constexpr long long kAddressSpace = 65536;

} // namespace qx768

#endif
