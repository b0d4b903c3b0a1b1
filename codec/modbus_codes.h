// Modbus RTU frame sizes used by the driver and the codes of a request's
// operation; the function codes, stations and the limits of one request are
// the protocol's (protocol/).
#ifndef OSTREL_CODEC_MODBUS_CODES_H
#define OSTREL_CODEC_MODBUS_CODES_H

#include "protocol/functions.h"
#include "protocol/stations.h"

namespace qx768 {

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
// Coil values of function 5.
constexpr int kCoilOn = 0xFF;
constexpr int kCoilOff = 0x00;
// QueuedRequest::operation.
constexpr int kOperationRead = 0;
constexpr int kOperationWrite = 1;

} // namespace qx768

#endif
