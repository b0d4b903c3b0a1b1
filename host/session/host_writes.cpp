/*
 * Turns queued writes into Modbus RTU requests, sends them one at a time through a callback and
 * reports the results to the feeder. hand appends a piece to the queue, and run calls step on the
 * front piece until its elements are done. step chooses a mask write, a read-modify-write or a
 * plain write by the area, the bit mask and what the station has refused so far. send judges the
 * reply and moves the piece on, or has refused record a missing function so that the same elements
 * go again in another form. A failure drops the station's queued pieces.
 */
#include "session/host_writes.h"

#include "address/areas.h"
#include "line/rtu_bytes.h"
#include "line/unit_zero.h"
#include "protocol/functions.h"
#include "protocol/stations.h"
#include "session/exact_reads.h"

#include <algorithm>

namespace host {

namespace {

constexpr quint8 kCoilOn = 0xFF;

void appendWord(QByteArray &frame, int value)
{
    frame.append(static_cast<char>((value >> 8) & 0xFF)).append(static_cast<char>(value & 0xFF));
}

int modbusAddressOf(const WriteStep &s)
{
    return qx768::modbusAddress(qx768::writeOffset(s.area), s.start);
}

// Past the end of the data this gives 0, so a write with fewer bytes than its count is filled up
// with zeros.
quint8 dataByte(const QByteArray &data, int i)
{
    return i < data.size() ? static_cast<quint8>(data.at(i)) : 0;
}

// The k-th word of the driver's bytes (low byte first).
int wordAt(const QByteArray &data, int k)
{
    return dataByte(data, 2 * k + 1) << 8 | dataByte(data, 2 * k);
}

bool broadcast(int station)
{
    return station == qx768::kBroadcastStation;
}

// Padded to four digits: a mask of 0xAB reads 0x00AB.
QString maskText(quint16 mask)
{
    return QStringLiteral("0x") + QString::number(mask, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

// | function | bytes after station and function, then CRC (low byte first) |
// |----------|--------------------------------------------------------------|
// | 5        | address; FF 00 for on, 00 00 for off                         |
// | 6        | address; the word                                            |
// | 15       | address; quantity; byte count; the bits, first the lowest    |
// | 16       | address; quantity; byte count; the words                     |
// | 22       | address; AND mask; OR mask                                   |
// Every address, quantity, word and mask high byte first.
QByteArray writeFrame(const WriteStep &s)
{
    QByteArray frame;
    frame.append(static_cast<char>(s.station)).append(static_cast<char>(s.function));
    appendWord(frame, modbusAddressOf(s));
    switch (s.function) {
    case qx768::kFunctionWriteSingleCoil:
        frame.append(static_cast<char>(dataByte(s.data, 0) != 0 ? kCoilOn : 0)).append('\0');
        break;
    case qx768::kFunctionWriteSingleRegister:
        appendWord(frame, wordAt(s.data, 0));
        break;
    case qx768::kFunctionWriteMultipleCoils: {
        appendWord(frame, s.count);
        // The data holds one byte per coil and any nonzero byte is on. 10 coils pack into 2 bytes,
        // element 9 being bit 1 of the second; the zero fill leaves the unused bits clear.
        QByteArray bits((s.count + 7) / 8, '\0');
        for (int i = 0; i < s.count; ++i)
            if (dataByte(s.data, i) != 0)
                bits[i / 8] = static_cast<char>(static_cast<quint8>(bits.at(i / 8)) | (1 << (i % 8)));
        frame.append(static_cast<char>(bits.size())).append(bits);
        break;
    }
    case qx768::kFunctionWriteMultipleRegisters:
        appendWord(frame, s.count);
        // The byte count has to fit one byte, so a step may carry 127 registers at most;
        // elementStep's callers keep to maxWords, which the constructor bounds.
        frame.append(static_cast<char>(2 * s.count));
        for (int k = 0; k < s.count; ++k)
            appendWord(frame, wordAt(s.data, k));
        break;
    case kFunctionMaskWriteRegister:
        appendWord(frame, s.andMask);
        appendWord(frame, s.orMask);
        break;
    default:
        break;
    }
    qx768::appendCrc(frame);
    return frame;
}

int writeReplyLength(const WriteStep &s)
{
    // No station answers a broadcast. Other replies are station, function, address, one more word
    // and the CRC, which makes 8 bytes; function 22 echoes two masks and so needs 10.
    if (broadcast(s.station))
        return 0;
    return s.function == kFunctionMaskWriteRegister ? 10 : 8;
}

Verdict judgeWriteReply(const WriteStep &s, const QByteArray &sent, const QByteArray &reply)
{
    const int length = writeReplyLength(s);
    Verdict v;
    v.received = reply.size();
    v.expected = length;
    // A broadcast has no reply to compare, so it is Good without a look at either frame.
    if (length == 0) {
        v.outcome = Outcome::Good;
        return v;
    }
    // 5, 6 and 22 echo the whole request; 15 and 16 its first six bytes.
    const bool good = reply.size() == length && sent.size() >= length &&
                      qx768::crcFollows(reinterpret_cast<const std::uint8_t *>(reply.constData()),
                                        static_cast<std::uint16_t>(length - 2)) &&
                      reply.left(length - 2) == sent.left(length - 2);
    // An exception reply is shorter than the expected length and so ends up here too; send needs
    // it named as an exception to try another function.
    if (!good)
        return judgeReply(sent, reply, length, false, -1);
    v.outcome = Outcome::Good;
    return v;
}

// A block length of 20 allows 20 registers or 160 coils a frame. The lower bound of 1 makes sure
// that every step carries at least one element.
HostWriter::HostWriter(ForcedWriteFunctions f, int blockLength, std::function<void(const QString &)> n)
    : forced(f), maxWords(qBound(1, blockLength, qx768::kMaxWriteRegisters)),
      maxBits(qBound(1, 8 * blockLength, kMaxWriteBits)), note(std::move(n))
{
    // Calling an empty std::function throws, so a missing one is replaced by one that does nothing
    // and later calls need no test.
    if (!note)
        note = [](const QString &) {};
}

// Queues the elements from `first` on as one piece. The piece takes the whole write with its uncut
// data; elementStep applies `first` when it makes a request. An empty run adds no piece.
int HostWriter::hand(const HostWrite &write, int first, int count)
{
    if (count <= 0)
        return held();
    Piece p;
    p.write = write;
    p.first = first;
    p.count = count;
    pieces.push_back(p);
    return held();
}

// Decides in order of precedence: a forced function, then what the station refused, then the
// count. A station that refused the single function gets the multiple one even for one element,
// and one that refused the multiple function gets single ones whatever the count.
bool HostWriter::single(bool bits, int station, int count) const
{
    const int f = bits ? forced.coils : forced.registers;
    if (f != 0)
        return f == (bits ? qx768::kFunctionWriteSingleCoil : qx768::kFunctionWriteSingleRegister);
    if ((bits ? noSingleCoil : noSingleRegister).contains(station))
        return false;
    return count == 1 || (bits ? noMultipleCoils : noMultipleRegisters).contains(station);
}

// Makes the request for the next elements not yet written. `count` must not exceed what is left of
// the piece, and it is ignored when `one` is set.
WriteStep HostWriter::elementStep(const Piece &p, int count, bool one) const
{
    const HostWrite &w = p.write;
    const bool bits = qx768::isBitArea(w.area);
    const int unit = bits ? 1 : 2;
    WriteStep s;
    s.station = w.station;
    s.area = w.area;
    // The write's address counts from 1, the step's start from 0: address 101 with first 4 and
    // done 2 gives start 106, and for words the data begins at byte 12.
    s.start = w.address - 1 + p.first + p.done;
    s.count = one ? 1 : count;
    s.data = w.data.mid(unit * (p.first + p.done), unit * s.count);
    if (bits)
        s.function = one ? qx768::kFunctionWriteSingleCoil : qx768::kFunctionWriteMultipleCoils;
    else
        s.function = one ? qx768::kFunctionWriteSingleRegister : qx768::kFunctionWriteMultipleRegisters;
    return s;
}

// Reports just the elements of the failed request. The text stays in `failure`, which run hands to
// gaveUp when it drops the station's pieces.
void HostWriter::fail(Piece &p, int count, const Verdict &verdict, WriteFeeder &feeder)
{
    const HostWrite &w = p.write;
    failure = verdictText(verdict);
    feeder.finished(w.id, w.address - 1 + p.first + p.done, count, false, failure);
}

HostWriter::Next HostWriter::send(Piece &p, const WriteStep &s, const QString &what, const WriteExchange &exchange,
                                  WriteFeeder &feeder)
{
    const QByteArray frame = writeFrame(s);
    // The judge refers to `s` and `frame` on this stack, so the exchange must not keep it after
    // returning.
    const std::optional<Verdict> v = exchange(frame, writeReplyLength(s), s.station, what,
                                              [&](const QByteArray &reply) { return judgeWriteReply(s, frame, reply); });
    // Without a verdict nothing is reported and `done` stays, so a later run starts again at the
    // same element.
    if (!v)
        return Next::Stopped;
    if (v->outcome == Outcome::Good) {
        feeder.finished(p.write.id, s.start, s.count, true, QString());
        // Progress moves only after a good reply; this is what makes Again repeat the same
        // elements.
        p.done += s.count;
        return Next::Written;
    }
    // A function the station does not have: the one that does the same
    // with more or with single elements goes instead, unless a function was
    // forced or the station has neither.
    if (v->outcome == Outcome::Exception && v->exceptionCode == 1 && refused(s))
        return Next::Again;
    fail(p, s.count, *v, feeder);
    return Next::Failed;
}

// Remembers that the station lacks the function of `s`, and returns true when another way to write
// the same elements remains.
bool HostWriter::refused(const WriteStep &s)
{
    const QString station = QString::number(unit_zero::shown(s.station));
    if (s.function == kFunctionMaskWriteRegister) {
        noMaskWrite.insert(s.station);
        note(QStringLiteral("station %1 refuses function 22 (mask write register) with exception 1 (illegal "
                            "function): bits inside its registers are written by reading the register and "
                            "writing it back from now on")
                 .arg(station));
        return true;
    }
    const bool bits = qx768::isBitArea(s.area);
    if ((bits ? forced.coils : forced.registers) != 0)
        return false;
    QSet<int> &noSingle = bits ? noSingleCoil : noSingleRegister;
    QSet<int> &noMultiple = bits ? noMultipleCoils : noMultipleRegisters;
    // An entry in either set means the station is already on its second choice. Returning false
    // makes this refusal a failure; otherwise send could go back and forth between the two
    // functions without end.
    if (noSingle.contains(s.station) || noMultiple.contains(s.station))
        return false;
    const bool one = s.function == qx768::kFunctionWriteSingleCoil || s.function == qx768::kFunctionWriteSingleRegister;
    const int single = bits ? qx768::kFunctionWriteSingleCoil : qx768::kFunctionWriteSingleRegister;
    const int multiple = bits ? qx768::kFunctionWriteMultipleCoils : qx768::kFunctionWriteMultipleRegisters;
    const QString what = bits ? QStringLiteral("coils") : QStringLiteral("registers");
    // For the single function the plural loses its last letter: "write single coil" against "write
    // multiple coils".
    const QString name = QStringLiteral("write %1 %2").arg(one ? QStringLiteral("single") : QStringLiteral("multiple"),
                                                            one ? what.chopped(1) : what);
    (one ? noSingle : noMultiple).insert(s.station);
    note(one ? QStringLiteral("station %1 refuses function %2 (%3) with exception 1 (illegal function): its single "
                              "%4 are written with function %5 from now on")
                   .arg(station)
                   .arg(single)
                   .arg(name, what)
                   .arg(multiple)
             : QStringLiteral("station %1 refuses function %2 (%3) with exception 1 (illegal function): its %4 are "
                              "written one frame each with function %5 from now on")
                   .arg(station)
                   .arg(multiple)
                   .arg(name, what)
                   .arg(single));
    return true;
}

// Writes one register in two exchanges, a read and a write of the merged word. If the write's
// function is refused, the next step reads the register afresh before it tries the other one.
HostWriter::Next HostWriter::readModifyWrite(Piece &p, const WriteExchange &exchange, WriteFeeder &feeder)
{
    const HostWrite &w = p.write;
    const int element = p.first + p.done;
    const quint16 mask = w.bitMask;
    const QString what = QStringLiteral("read-modify-write of bits %1 of area %2 address %3")
                             .arg(maskText(mask))
                             .arg(w.area)
                             .arg(w.address + element);
    // Said once per station, at its first such write.
    if (!modifySaid.contains(w.station)) {
        modifySaid.insert(w.station);
        note(QStringLiteral("write %1: bits %2 of area %3 address %4 at station %5 are written by reading the "
                            "register and writing it back whole (a read-modify-write): a change the device makes "
                            "to the register in between is lost")
                 .arg(w.label, maskText(mask))
                 .arg(w.area)
                 .arg(w.address + element)
                 .arg(unit_zero::shown(w.station)));
    }
    const ExactRequest read{w.station, w.area, w.address - 1 + element, 1};
    const QByteArray readFrame = exactReadFrame(read);
    QByteArray values;
    const std::optional<Verdict> v =
        exchange(readFrame, exactReplyLength(read), w.station, what + QStringLiteral(": read"),
                 [&](const QByteArray &reply) { return judgeExactReply(read, readFrame, reply, values); });
    if (!v)
        return Next::Stopped;
    // With no value to merge into, nothing is written and the element counts as failed.
    if (v->outcome != Outcome::Good) {
        fail(p, 1, *v, feeder);
        return Next::Failed;
    }
    const quint16 held = static_cast<quint16>(wordAt(values, 0));
    // Bits inside the mask come from the write, the others from the register: held 0x1234, mask
    // 0x00F0 and data 0x0050 give 0x1204 | 0x0050 = 0x1254.
    const quint16 word = static_cast<quint16>((held & ~mask) | (wordAt(w.data, element) & mask));
    WriteStep s = elementStep(p, 1, single(false, w.station, 1));
    // elementStep filled in the unmerged word; the merged one replaces it, low byte first as
    // wordAt reads it.
    s.data.clear();
    s.data.append(static_cast<char>(word & 0xFF)).append(static_cast<char>(word >> 8));
    return send(p, s, what + QStringLiteral(": write (function %1)").arg(s.function), exchange, feeder);
}

// Sends the next request of the piece, which must still have elements left; run checks that before
// each call.
HostWriter::Next HostWriter::step(Piece &p, const WriteExchange &exchange, WriteFeeder &feeder)
{
    const HostWrite &w = p.write;
    const int left = p.count - p.done;
    const bool bits = qx768::isBitArea(w.area);
    // A mask of 0 means whole words. With a mask each request covers one register, since the masks
    // of function 22 apply to a single address.
    if (!bits && w.bitMask != 0) {
        // A broadcast is never read: to station 0 bits go as a mask write.
        if (!broadcast(w.station) && (forced.registers != 0 || noMaskWrite.contains(w.station)))
            return readModifyWrite(p, exchange, feeder);
        WriteStep s;
        s.station = w.station;
        s.area = w.area;
        s.start = w.address - 1 + p.first + p.done;
        s.function = kFunctionMaskWriteRegister;
        // The AND mask keeps the bits outside the write's mask and the OR mask sets those inside
        // it: mask 0x00F0 with data 0x0050 sends AND 0xFF0F and OR 0x0050.
        s.andMask = static_cast<quint16>(~w.bitMask);
        s.orMask = static_cast<quint16>(wordAt(w.data, p.first + p.done) & w.bitMask);
        return send(p, s,
                    QStringLiteral("mask write of bits %1 of area %2 address %3 (function 22)")
                        .arg(maskText(w.bitMask))
                        .arg(w.area)
                        .arg(s.start + 1),
                    exchange, feeder);
    }
    // A write of several elements keeps the multiple function to its last
    // frame, however few that carries.
    const WriteStep s = elementStep(p, std::min(left, bits ? maxBits : maxWords), single(bits, w.station, p.count));
    return send(p, s,
                QStringLiteral("write of %1 %2 to area %3 address %4 (function %5)")
                    .arg(s.count)
                    .arg(bits ? (s.count == 1 ? QStringLiteral("bit") : QStringLiteral("bits"))
                              : (s.count == 1 ? QStringLiteral("word") : QStringLiteral("words")))
                    .arg(s.area)
                    .arg(s.start + 1)
                    .arg(s.function),
                exchange, feeder);
}

// Returns true when the queue is empty or `most` requests are settled, and false when the exchange
// stopped; in both cases unfinished pieces keep their progress for the next call. A `most` of 0
// sets no limit.
bool HostWriter::run(const WriteExchange &exchange, WriteFeeder &feeder, int most)
{
    int requests = 0;
    while (!pieces.empty()) {
        Piece &p = pieces.front();
        Next next = Next::Written;
        while (p.done < p.count && next != Next::Failed) {
            // Tested only while elements remain, so a piece whose last request used up the limit
            // is still removed.
            if (most > 0 && requests == most)
                return true;
            next = step(p, exchange, feeder);
            if (next == Next::Stopped)
                return false;
            // A refused function settled no element and is not counted: with `most` at 1, the
            // other function is still tried in the same call.
            if (next != Next::Again)
                ++requests;
        }
        if (next != Next::Failed) {
            pieces.pop_front();
            continue;
        }
        // Given up: the station's other pieces are purged with it.
        const int station = p.write.station;
        // The failed piece is of this station as well, so the front goes too. `p` refers to
        // nothing valid afterwards, which is why the station was copied first.
        pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                    [station](const Piece &q) { return q.write.station == station; }),
                     pieces.end());
        // Called after the erase, so that a piece queued during this call would not be removed
        // with the old ones.
        feeder.gaveUp(station, failure);
    }
    return true;
}

} // namespace host
