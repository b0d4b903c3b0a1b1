/*
 * Builds Modbus RTU read requests, checks each reply against the bytes sent and unpacks its data,
 * and keeps the flags that say which variables are read this way. An ExactRequest is first turned
 * into a ModbusRead, so both kinds share the same frame, length and judging code. In ExactReads,
 * refuse sets flags and requests turns the flagged spans into pieces; no flag is cleared again.
 */
#include "session/exact_reads.h"

#include "address/areas.h"
#include "line/rtu_bytes.h"
#include "protocol/functions.h"

namespace host {

namespace {

ModbusRead modbusRead(const ExactRequest &r)
{
    return ModbusRead{r.station, qx768::readFunction(areaInfo(r.area).table),
                      qx768::modbusAddress(areaInfo(r.area).offset, r.start), r.count};
}

bool bitRead(const ModbusRead &r)
{
    return r.function == qx768::kFunctionReadCoils || r.function == qx768::kFunctionReadDiscreteInputs;
}

int dataBytes(const ModbusRead &r)
{
    // A started byte counts whole: 10 bits take (10 + 7) / 8 = 2 bytes, while 10 words take 20.
    return bitRead(r) ? (r.count + 7) / 8 : 2 * r.count;
}

} // namespace

// | byte | value                                                   |
// |------|---------------------------------------------------------|
// | 0    | station                                                 |
// | 1    | function: 1 coils, 2 discrete inputs, 3 holding         |
// |      | registers, 4 input registers                            |
// | 2, 3 | Modbus address (area offset + start), high byte first   |
// | 4, 5 | count of bits or words, high byte first                 |
// | 6, 7 | CRC-16 of bytes 0..5, low byte first                    |
QByteArray modbusReadFrame(const ModbusRead &r)
{
    const int address = r.address;
    QByteArray frame;
    frame.append(static_cast<char>(r.station));
    frame.append(static_cast<char>(r.function));
    frame.append(static_cast<char>(address >> 8)).append(static_cast<char>(address & 0xFF));
    frame.append(static_cast<char>(r.count >> 8)).append(static_cast<char>(r.count & 0xFF));
    qx768::appendCrc(frame);
    return frame;
}

QByteArray exactReadFrame(const ExactRequest &r)
{
    return modbusReadFrame(modbusRead(r));
}

// station, function, byte count, the data, CRC (2).
int modbusReadReplyLength(const ModbusRead &r)
{
    return 3 + dataBytes(r) + 2;
}

int exactReplyLength(const ExactRequest &r)
{
    return modbusReadReplyLength(modbusRead(r));
}

Verdict judgeExactReply(const ExactRequest &r, const QByteArray &sent, const QByteArray &reply, QByteArray &values)
{
    return judgeModbusRead(modbusRead(r), sent, reply, values);
}

Verdict judgeModbusRead(const ModbusRead &r, const QByteArray &sent, const QByteArray &reply, QByteArray &values)
{
    const int length = modbusReadReplyLength(r);
    const int n = dataBytes(r);
    // The size is tested first, so that at() and the CRC check over all but the last two bytes
    // stay inside the reply.
    const bool good = reply.size() == length && sent.size() >= 2 && reply.at(0) == sent.at(0) &&
                      reply.at(1) == sent.at(1) && static_cast<quint8>(reply.at(2)) == n &&
                      qx768::crcFollows(reinterpret_cast<const std::uint8_t *>(reply.constData()),
                                        static_cast<std::uint16_t>(length - 2));
    // On a bad reply `values` is left as it was, so a caller must look at the outcome before using
    // it.
    if (!good)
        return judgeReply(sent, reply, length, false, -1);
    values.clear();
    const auto byte = [&](int i) { return static_cast<quint8>(reply.at(3 + i)); };
    if (bitRead(r)) {
        // The first element is the lowest bit of the first data byte: element 9 is byte 1 shifted
        // right by 1.
        for (int i = 0; i < r.count; ++i)
            values.append(static_cast<char>((byte(i / 8) >> (i % 8)) & 1));
    } else {
        // Each word arrives high byte first.
        for (int k = 0; k < r.count; ++k)
            values.append(static_cast<char>(byte(2 * k + 1))).append(static_cast<char>(byte(2 * k)));
    }
    Verdict v;
    v.outcome = Outcome::Good;
    v.received = v.expected = length;
    return v;
}

// The lower bound of 1 keeps the loop in requests moving forward. A block length of 10 allows 10
// words or 80 bits a request.
ExactReads::ExactReads(const QVector<ExactRequest> &variables, bool all, int blockLength)
    : spans(variables), isExact(variables.size(), all), maxWords(qBound(1, blockLength, qx768::kMaxReadRegisters)),
      maxBits(qBound(1, 8 * blockLength, qx768::kMaxReadBits))
{
}

bool ExactReads::takes(int i, int station, int area, int start, int length) const
{
    // Two ranges overlap when each starts before the other ends: a variable at 5 with count 3 is
    // taken by a block from 0 of length 8, but not by one from 8.
    const ExactRequest &v = spans.at(i);
    return !isExact.at(i) && v.station == station && v.area == area && v.start < start + length &&
           start < v.start + v.count;
}

QList<int> ExactReads::refuse(int station, int area, int start, int length)
{
    QList<int> made;
    for (int i = 0; i < spans.size(); ++i) {
        // Variables already flagged are skipped by takes, so an index is returned once at most,
        // and an empty list means the refusal changed nothing.
        if (takes(i, station, area, start, length)) {
            isExact[i] = true;
            made.append(i);
        }
    }
    return made;
}

bool ExactReads::wouldTake(int station, int area, int start, int length) const
{
    for (int i = 0; i < spans.size(); ++i)
        if (takes(i, station, area, start, length))
            return true;
    return false;
}

QList<ExactRequest> ExactReads::requests() const
{
    QList<ExactRequest> out;
    for (int i = 0; i < spans.size(); ++i) {
        if (!isExact.at(i))
            continue;
        const ExactRequest &v = spans.at(i);
        const int step = qx768::isBitArea(v.area) ? maxBits : maxWords;
        // 300 words at 125 a request become pieces of 125, 125 and 50.
        for (int first = 0; first < v.count; first += step) {
            const ExactRequest piece{v.station, v.area, v.start + first, qMin(step, v.count - first)};
            // Only an identical piece is dropped; pieces that merely overlap are both asked.
            if (!out.contains(piece))
                out.append(piece);
        }
    }
    return out;
}

} // namespace host
