// Reads that qx768-poll makes itself, past the driver: each variable read
// with its own start and count. The driver reads blocks (bit blocks start
// on a multiple of 8 and cover whole bytes; variables close together are
// merged into one), which a slave whose table ends inside a byte, starts at
// an odd address or has holes refuses with exception 2 or 3. Such a
// block's variables, or every variable with --exact, are read so instead.
#ifndef QX768_HOST_EXACT_READS_H
#define QX768_HOST_EXACT_READS_H

#include "session/verdict.h"

#include <QByteArray>
#include <QList>
#include <QVector>

namespace host {

// `count` elements (bits or words) of an area from the zero-based element
// `start`, at a station.
struct ExactRequest {
    int station = 0, area = 0, start = 0, count = 0;
    bool operator==(const ExactRequest &o) const
    {
        return station == o.station && area == o.area && start == o.start && count == o.count;
    }
};

// A read by its Modbus function (1 to 4), address on the wire and count,
// for what reads outside the driver's areas (finding a device).
struct ModbusRead {
    int station = 0, function = 0, address = 0, count = 0;
};
QByteArray modbusReadFrame(const ModbusRead &read);
int modbusReadReplyLength(const ModbusRead &read);
// As judgeExactReply, for a ModbusRead.
Verdict judgeModbusRead(const ModbusRead &read, const QByteArray &sent, const QByteArray &reply, QByteArray &values);

// The Modbus RTU read request for it, and the length of its good reply.
QByteArray exactReadFrame(const ExactRequest &request);
int exactReplyLength(const ExactRequest &request);
// Judges the reply to `sent` (exactReadFrame's); for a good one `values`
// holds the data as the driver hands values out: one byte per bit (0 or 1),
// two bytes per word, low byte first.
Verdict judgeExactReply(const ExactRequest &request, const QByteArray &sent, const QByteArray &reply,
                        QByteArray &values);

// Which variables are read exactly, and the requests of one scan for them.
class ExactReads {
public:
    ExactReads() = default;
    // The variables' locations, in the order of the session's variables;
    // `all` (--exact) reads every one so from the start. A request carries
    // at most `blockLength` words or bytes of bits (--block), within what
    // one Modbus read carries.
    ExactReads(const QVector<ExactRequest> &variables, bool all, int blockLength);
    bool exact(int variable) const { return isExact.value(variable); }
    bool any() const { return isExact.contains(true); }
    // A block the slave refused: the variables it overlaps, not read
    // exactly yet, are from now on; returns their indices.
    QList<int> refuse(int station, int area, int start, int length);
    // refuse would make a variable exact.
    bool wouldTake(int station, int area, int start, int length) const;
    // Each exact variable in pieces of at most one request; a piece that
    // two variables share is asked once.
    QList<ExactRequest> requests() const;
    const QVector<ExactRequest> &variables() const { return spans; }

private:
    // Variable `i` is not read exactly yet and overlaps the block.
    bool takes(int i, int station, int area, int start, int length) const;

    QVector<ExactRequest> spans;
    QVector<bool> isExact;
    int maxWords = 1, maxBits = 8;
};

} // namespace host

#endif
