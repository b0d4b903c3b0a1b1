// Writes that qx768-poll makes itself, past the driver, as it makes its
// exact reads (exact_reads.h): the frames built here, sent through the
// poller's line with its late-reply guard, timeout and retries, and each
// reply judged here. The driver writes coils one frame each; here several
// coils go in one write-multiple-coils frame and several registers in one
// write-multiple-registers frame, and a bit inside a register is changed
// with a mask write, or read, changed and written back where the device
// has no mask write.
//
// The write feeder (write_feeder.h) hands its writes to a HostWriter as it
// would to the driver; the writer tells it how each request ended, so that
// a write's outcome, its message and the exit status are those of a write
// through the driver.
#ifndef QX768_HOST_HOST_WRITES_H
#define QX768_HOST_HOST_WRITES_H

#include "protocol/functions.h"
#include "session/verdict.h"
#include "session/write_feeder.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace host {

using qx768::kFunctionMaskWriteRegister;
// Write requests in a row before a request of the driver's goes, as its
// own scheduler lets five writes go before a cyclic read.
constexpr int kWritesInARow = 5;
// What one write-multiple frame carries: 1,968 coils (246 data bytes), 123
// registers.
constexpr int kMaxWriteBits = 1968;

// One write request.
struct WriteStep {
    int station = 0, area = 0;
    int function = 0; // 5, 6, 15, 16 or 22
    int start = 0;    // zero-based element of the area
    int count = 1;    // bits or words
    QByteArray data;  // 5, 6, 15, 16: the driver's bytes, one per bit (0 or 1), two per word low byte first
    quint16 andMask = 0, orMask = 0; // 22
};

// The Modbus RTU frame of the step, and the length of its reply (0 for
// station 0, the broadcast, which no station answers).
QByteArray writeFrame(const WriteStep &step);
int writeReplyLength(const WriteStep &step);
// Good when the reply echoes the request as the function answers it (the
// whole request for 5, 6 and 22; address and quantity for 15 and 16).
Verdict judgeWriteReply(const WriteStep &step, const QByteArray &sent, const QByteArray &reply);

// --write-function: the function every write of coils or of registers goes
// with (0: chosen). 5 and 6 send one frame per element.
struct ForcedWriteFunctions {
    int coils = 0;     // 0, 5 or 15
    int registers = 0; // 0, 6 or 16
};

// Sends one frame and judges each reply with `judge`, sent again after a
// failed reply as far as the retries go (an exception is an answer); nothing
// when the line was lost or polling stops before a reply was judged.
using WriteExchange = std::function<std::optional<Verdict>(
    const QByteArray &frame, int replyLength, int station, const QString &what,
    const std::function<Verdict(const QByteArray &reply)> &judge)>;

class HostWriter : public WriteDriver {
public:
    // A frame carries at most `blockLength` words or bytes of bits
    // (--block), within what one write carries. `note` gets each line said
    // once: a function a station refuses, and the first read-modify-write
    // of a station.
    HostWriter(ForcedWriteFunctions forced, int blockLength, std::function<void(const QString &)> note);

    // Elements [first, first + count) of the write, queued to go out.
    int hand(const HostWrite &write, int first, int count) override;
    // The pieces not sent yet.
    int held() override { return static_cast<int>(pieces.size()); }

    // Sends the queued pieces in order, telling `feeder` each request's end;
    // with `most`, at most that many write requests (a read-modify-write
    // counts as one), so that the driver's requests get their turn between
    // them. A piece given up takes the station's other pieces with it (they
    // are purged, as the driver purges after a give-up, and the feeder
    // reports them). False when `exchange` came back without a reply judged:
    // what is not written stays queued for the next call.
    bool run(const WriteExchange &exchange, WriteFeeder &feeder, int most = 0);

private:
    struct Piece {
        HostWrite write;
        int first = 0, count = 0;
        int done = 0; // elements written
    };
    enum class Next { Written, Again, Failed, Stopped };

    Next step(Piece &piece, const WriteExchange &exchange, WriteFeeder &feeder);
    // One frame an element for a write of `count` elements to `station`.
    bool single(bool bits, int station, int count) const;
    // The next `count` elements of the piece (one with `one`), in the single
    // or the multiple function.
    WriteStep elementStep(const Piece &piece, int count, bool one) const;
    // The station answered `step` with exception 1: true when another
    // function is to go instead, from now on (and said).
    bool refused(const WriteStep &step);
    Next readModifyWrite(Piece &piece, const WriteExchange &exchange, WriteFeeder &feeder);
    Next send(Piece &piece, const WriteStep &step, const QString &what, const WriteExchange &exchange,
              WriteFeeder &feeder);
    void fail(Piece &piece, int count, const Verdict &verdict, WriteFeeder &feeder);

    ForcedWriteFunctions forced;
    int maxWords = 1, maxBits = 8;
    std::function<void(const QString &)> note;
    std::deque<Piece> pieces;
    QString failure; // the verdict of the last request given up
    // By station, for the run: the functions answered with exception 1
    // (illegal function), so that another goes instead; read-modify-writes
    // said.
    QSet<int> noSingleCoil, noSingleRegister, noMultipleCoils, noMultipleRegisters, noMaskWrite, modifySaid;
};

} // namespace host

#endif
