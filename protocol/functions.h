// Modbus function codes, what one request of each carries, and the address
// space they reach.
#ifndef OSTREL_PROTOCOL_FUNCTIONS_H
#define OSTREL_PROTOCOL_FUNCTIONS_H

namespace qx768 {

constexpr int kFunctionReadCoils = 1;
constexpr int kFunctionReadDiscreteInputs = 2;
constexpr int kFunctionReadHoldingRegisters = 3;
constexpr int kFunctionReadInputRegisters = 4;
constexpr int kFunctionWriteSingleCoil = 5;
constexpr int kFunctionWriteSingleRegister = 6;
constexpr int kFunctionWriteMultipleCoils = 15;
constexpr int kFunctionWriteMultipleRegisters = 16;
constexpr int kFunctionReadExceptionStatus = 7;
constexpr int kFunctionDiagnostics = 8;
constexpr int kFunctionCommEventCounter = 11;
constexpr int kFunctionCommEventLog = 12;
constexpr int kFunctionReportServerId = 17;
constexpr int kFunctionReadFileRecord = 20;
constexpr int kFunctionWriteFileRecord = 21;
constexpr int kFunctionMaskWriteRegister = 22;
constexpr int kFunctionReadWriteRegisters = 23;
constexpr int kFunctionReadFifoQueue = 24;
// Encapsulated interface transport, and its MEI type of device identification.
constexpr int kFunctionEncapsulatedInterface = 43;
constexpr int kMeiDeviceIdentification = 14;

// Set in the function byte of an exception reply.
constexpr int kExceptionBit = 0x80;

// The largest quantity a 16-bit field carries.
constexpr int kMaxQuantity = 0xFFFF;
// Modbus addresses are 16 bits: no frame reaches more than 65536 elements.
constexpr long long kAddressSpace = 65536;

// What one Modbus request carries: a read reply holds at most 250 data
// bytes (125 registers, or 2000 bits in 250 bytes), and one write-multiple
// request at most 123 registers. Longer blocks have no frame.
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxReadBitBytes = 250;
constexpr int kMaxReadBits = 8 * kMaxReadBitBytes;
constexpr int kMaxWriteRegisters = 123;

// The record framing: byte 0 of a frame holds its whole length, at most
// 255; the header (length byte to aux2) is 21 bytes and an 8-bit sum ends
// the frame, so a write carries at most 233 data bytes (116 words).
constexpr int kRecordHeaderLength = 21;
constexpr int kMaxRecordFrameLength = 255;
constexpr int kMaxRecordWriteData = kMaxRecordFrameLength - kRecordHeaderLength - 1;
constexpr int kMaxRecordWriteWords = kMaxRecordWriteData / 2;

// The most words one write request carries, in either framing.
constexpr int maxWriteWords(bool recordFraming) { return recordFraming ? kMaxRecordWriteWords : kMaxWriteRegisters; }

} // namespace qx768

#endif
