#include "session/exact_reads.h"

#include "address/areas.h"
#include "line/modbus_crc.h"

namespace {

// Modbus read functions by the area's table (areas.h: 0 coils, 1 discrete
// inputs, 3 input registers, 4 holding registers), and the most elements
// one read carries.
struct ReadFunction {
    int table, function, maxElements;
};
constexpr ReadFunction kReadFunctions[] = {{0, 1, 2000}, {1, 2, 2000}, {3, 4, 125}, {4, 3, 125}};

const ReadFunction &readFunction(int area)
{
    for (const ReadFunction &f : kReadFunctions)
        if (f.table == areaInfo(area).modbusTable)
            return f;
    return kReadFunctions[0];
}

int dataBytes(const ExactRequest &r)
{
    return areaInfo(r.area).bits ? (r.count + 7) / 8 : 2 * r.count;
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
QByteArray exactReadFrame(const ExactRequest &r)
{
    const int address = (areaInfo(r.area).offset + r.start) & 0xFFFF;
    QByteArray frame;
    frame.append(static_cast<char>(r.station));
    frame.append(static_cast<char>(readFunction(r.area).function));
    frame.append(static_cast<char>(address >> 8)).append(static_cast<char>(address & 0xFF));
    frame.append(static_cast<char>(r.count >> 8)).append(static_cast<char>(r.count & 0xFF));
    const quint16 crc = modbusCrc(frame, frame.size());
    frame.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    return frame;
}

// station, function, byte count, the data, CRC (2).
int exactReplyLength(const ExactRequest &r)
{
    return 3 + dataBytes(r) + 2;
}

Verdict judgeExactReply(const ExactRequest &r, const QByteArray &sent, const QByteArray &reply, QByteArray &values)
{
    const int length = exactReplyLength(r);
    const int n = dataBytes(r);
    const bool good = reply.size() == length && sent.size() >= 2 && reply.at(0) == sent.at(0) &&
                      reply.at(1) == sent.at(1) && static_cast<quint8>(reply.at(2)) == n &&
                      modbusCrc(reply, length - 2) ==
                          (static_cast<quint8>(reply.at(length - 2)) | static_cast<quint8>(reply.at(length - 1)) << 8);
    if (!good)
        return judgeReply(sent, reply, length, false, -1);
    values.clear();
    const auto byte = [&](int i) { return static_cast<quint8>(reply.at(3 + i)); };
    if (areaInfo(r.area).bits) {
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

ExactReads::ExactReads(const QList<ExactRequest> &variables, bool all, int blockLength)
    : spans(variables), isExact(variables.size(), all), maxWords(qBound(1, blockLength, 125)),
      maxBits(qBound(1, 8 * blockLength, 2000))
{
}

QList<int> ExactReads::refuse(int station, int area, int start, int length)
{
    QList<int> made;
    for (int i = 0; i < spans.size(); ++i) {
        const ExactRequest &v = spans.at(i);
        if (!isExact.at(i) && v.station == station && v.area == area && v.start < start + length &&
            start < v.start + v.count) {
            isExact[i] = true;
            made.append(i);
        }
    }
    return made;
}

QList<ExactRequest> ExactReads::requests() const
{
    QList<ExactRequest> out;
    for (int i = 0; i < spans.size(); ++i) {
        if (!isExact.at(i))
            continue;
        const ExactRequest &v = spans.at(i);
        const int step = qMin(areaInfo(v.area).bits ? maxBits : maxWords, readFunction(v.area).maxElements);
        for (int first = 0; first < v.count; first += step) {
            const ExactRequest piece{v.station, v.area, v.start + first, qMin(step, v.count - first)};
            if (!out.contains(piece))
                out.append(piece);
        }
    }
    return out;
}
