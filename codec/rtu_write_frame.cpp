#include "codec/rtu_write_frame.h"

#include "protocol/areas.h"
#include "codec/frame.h"
#include "codec/modbus_codes.h"

namespace qx768 {

namespace {

std::uint8_t dataByte(const QByteArray &data, int i)
{
    return i < data.size() ? static_cast<std::uint8_t>(data.at(i)) : 0;
}

} // namespace

// Write single coil (function 5), 8 bytes:
//
//  offset  value
//   0      station (low 8 bits)
//   1      05
//   2-3    coil address, big-endian
//   4      FF when data byte 0 is exactly 1, else 00
//   5      00
//   6-7    CRC-16 of bytes 0..5, low byte first
//
// Coils are always written one at a time: length is not consulted.
PendingFrame buildCoilWriteFrame(const QueuedRequest &r)
{
    QByteArray bytes;
    bytes.reserve(kFixedFrameLength);
    appendByte(bytes, static_cast<std::uint32_t>(r.station));
    appendByte(bytes, kFunctionWriteSingleCoil);
    appendBe16(bytes, modbusAddress(writeOffset(r.areaType), r.startAddress));
    appendByte(bytes, dataByte(r.data, 0) == 1 ? kCoilOn : kCoilOff);
    appendByte(bytes, 0);
    appendCrc(bytes);
    return makePendingFrame(bytes, r, kFixedFrameLength, 0, 0);
}

// Write single register (function 6), when length is 1, 8 bytes:
//
//  offset  value
//   0      station
//   1      06
//   2-3    register address, big-endian
//   4      data byte 1 (the word's high byte)
//   5      data byte 0 (the word's low byte)
//   6-7    CRC-16, low byte first
//
// Write multiple registers (function 16), n = length words, 2n + 9 bytes:
//
//  offset  value
//   0      station
//   1      10
//   2-3    first register address, big-endian
//   4-5    n, big-endian
//   6      byte count 2n (low 8 bits)
//   7+2i   word i high byte (data byte 2i + 1)
//   8+2i   word i low byte (data byte 2i)
//   2n+7   CRC-16 of bytes 0..2n+6, low byte first
//
// The host's words arrive low byte first and go on the wire high byte first;
// bytes missing from a short data array are sent as 0.
std::optional<PendingFrame> buildRegisterWriteFrame(const QueuedRequest &r)
{
    const int n = r.length;
    if (n < 0 || n > kMaxWriteRegisters)
        return std::nullopt;
    const std::uint16_t address = modbusAddress(writeOffset(r.areaType), r.startAddress);
    QByteArray bytes;
    appendByte(bytes, static_cast<std::uint32_t>(r.station));
    if (n == 1) {
        bytes.reserve(kFixedFrameLength);
        appendByte(bytes, kFunctionWriteSingleRegister);
        appendBe16(bytes, address);
        appendByte(bytes, dataByte(r.data, 1));
        appendByte(bytes, dataByte(r.data, 0));
    } else {
        bytes.reserve(2 * n + kWriteMultipleOverhead);
        appendByte(bytes, kFunctionWriteMultipleRegisters);
        appendBe16(bytes, address);
        appendBe16(bytes, static_cast<std::uint32_t>(n));
        appendByte(bytes, static_cast<std::uint32_t>(2 * n));
        for (int i = 0; i < n; ++i) {
            appendByte(bytes, dataByte(r.data, 2 * i + 1));
            appendByte(bytes, dataByte(r.data, 2 * i));
        }
    }
    appendCrc(bytes);
    return makePendingFrame(bytes, r, kFixedFrameLength, 0, 0);
}

std::optional<PendingFrame> buildRtuWriteFrame(const QueuedRequest &r)
{
    if (!isWireStation(r.station))
        return std::nullopt;
    switch (r.areaType) {
    case AreaCoils0:
    case AreaCoils10000:
    case AreaCoils30000:
        return buildCoilWriteFrame(r);
    case AreaHoldingRegisters20000:
    case AreaHoldingRegisters0:
    case AreaHoldingRegisters21000:
        return buildRegisterWriteFrame(r);
    default:
        return std::nullopt;
    }
}

} // namespace qx768
