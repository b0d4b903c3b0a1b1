#include "line/frame_splitter.h"

#include "line/outstanding_replies.h"
#include "line/rtu_bytes.h"
#include "protocol/functions.h"

namespace host {

namespace {

// The longest Modbus RTU frame.
constexpr int kMostFrameBytes = 256;


quint8 u8(const QByteArray &b, int i)
{
    return static_cast<quint8>(b.at(i));
}

// A length `fixed` plus the byte count at `countAt`, once that has come.
int counted(const QByteArray &head, int fixed, int countAt)
{
    return head.size() <= countAt ? 0 : fixed + u8(head, countAt);
}

// The reply to a read of the device identification: station, 43, 14, the
// code, conformity, more follows, next object, the number of objects, then
// each object's id, length and bytes, and the CRC.
int deviceIdentificationReplyLength(const QByteArray &head)
{
    constexpr int kObjectsAt = 8;
    if (head.size() < kObjectsAt)
        return 0;
    const int objects = u8(head, kObjectsAt - 1);
    int at = kObjectsAt;
    for (int k = 0; k < objects; ++k) {
        if (head.size() < at + 2)
            return 0;
        at += 2 + u8(head, at + 1);
        if (at + 2 > kMostFrameBytes)
            return -1;
    }
    return at + 2;
}

bool crcAt(const QByteArray &bytes, int from, int length)
{
    if (length < 4 || from + length > bytes.size())
        return false;
    return OutstandingReplies::crcRight(bytes.mid(from, length));
}

} // namespace

int rtuRequestLength(const QByteArray &head)
{
    if (head.size() < 2)
        return 0;
    switch (u8(head, 1)) {
    case qx768::kFunctionReadCoils:
    case qx768::kFunctionReadDiscreteInputs:
    case qx768::kFunctionReadHoldingRegisters:
    case qx768::kFunctionReadInputRegisters:
    case qx768::kFunctionWriteSingleCoil:
    case qx768::kFunctionWriteSingleRegister:
    case qx768::kFunctionDiagnostics: return 8;
    case qx768::kFunctionReadExceptionStatus:
    case qx768::kFunctionCommEventCounter:
    case qx768::kFunctionCommEventLog:
    case qx768::kFunctionReportServerId: return 4;
    case qx768::kFunctionWriteMultipleCoils:
    case qx768::kFunctionWriteMultipleRegisters: return counted(head, 9, 6);
    case qx768::kFunctionReadFileRecord:
    case qx768::kFunctionWriteFileRecord: return counted(head, 5, 2);
    case qx768::kFunctionMaskWriteRegister: return 10;
    case qx768::kFunctionReadWriteRegisters: return counted(head, 13, 10);
    case qx768::kFunctionReadFifoQueue: return 6;
    case qx768::kFunctionEncapsulatedInterface:
        if (head.size() < 3)
            return 0;
        return u8(head, 2) == qx768::kMeiDeviceIdentification ? 7 : -1;
    default: return -1;
    }
}

int rtuReplyLength(const QByteArray &head)
{
    // The functions the poller's own line knows (reads, writes, exceptions).
    const int known = OutstandingReplies::frameLength(head);
    if (known != -1)
        return known;
    switch (u8(head, 1)) {
    case qx768::kFunctionReadExceptionStatus: return 5;
    case qx768::kFunctionDiagnostics:
    case qx768::kFunctionCommEventCounter: return 8;
    case qx768::kFunctionCommEventLog:
    case qx768::kFunctionReportServerId:
    case qx768::kFunctionReadFileRecord:
    case qx768::kFunctionWriteFileRecord:
    case qx768::kFunctionReadWriteRegisters: return counted(head, 5, 2);
    case qx768::kFunctionMaskWriteRegister: return 10;
    case qx768::kFunctionReadFifoQueue:
        return head.size() < 4 ? 0 : 6 + (u8(head, 2) << 8 | u8(head, 3));
    case qx768::kFunctionEncapsulatedInterface:
        if (head.size() < 3)
            return 0;
        return u8(head, 2) == qx768::kMeiDeviceIdentification ? deviceIdentificationReplyLength(head) : -1;
    default: return -1;
    }
}

int rtuReplyLengthTo(const QByteArray &request)
{
    if (request.size() < 8)
        return 0;
    const int quantity = u8(request, 4) << 8 | u8(request, 5);
    switch (u8(request, 1)) {
    case qx768::kFunctionReadCoils:
    case qx768::kFunctionReadDiscreteInputs: return 5 + (quantity + 7) / 8;
    case qx768::kFunctionReadHoldingRegisters:
    case qx768::kFunctionReadInputRegisters:
    case qx768::kFunctionReadWriteRegisters: return 5 + 2 * quantity;
    case qx768::kFunctionWriteSingleCoil:
    case qx768::kFunctionWriteSingleRegister:
    case qx768::kFunctionWriteMultipleCoils:
    case qx768::kFunctionWriteMultipleRegisters: return 8;
    case qx768::kFunctionMaskWriteRegister: return 10;
    default: return 0;
    }
}

FrameSplitter::FrameSplitter(qint64 c, qint64 s, qint64 r) : charNs(c), silenceNs(s), replyWithinNs(r) {}

qint64 FrameSplitter::silenceAtNs() const
{
    return held.isEmpty() ? -1 : lastReadNs + silenceNs;
}

QList<LineFrame> FrameSplitter::feed(const QByteArray &bytes, qint64 readNs)
{
    QList<LineFrame> out;
    if (bytes.isEmpty())
        return out;
    // The bytes were on the line for their own time before the read
    // returned them: the gap before them is what remains.
    const qint64 firstNs = readNs - charNs * bytes.size();
    if (!held.isEmpty() && firstNs - lastReadNs >= silenceNs)
        cut(true, out);
    if (held.isEmpty())
        heldStartNs = qMax(firstNs, lastReadNs);
    held += bytes;
    lastReadNs = readNs;
    cut(false, out);
    return out;
}

QList<LineFrame> FrameSplitter::idle(qint64 nowNs)
{
    QList<LineFrame> out;
    if (!held.isEmpty() && nowNs - lastReadNs >= silenceNs)
        cut(true, out);
    return out;
}

QList<LineFrame> FrameSplitter::finish()
{
    QList<LineFrame> out;
    cut(true, out);
    return out;
}

int FrameSplitter::goodFrameAt(int at, LineFrame::Role &role) const
{
    const QByteArray head = held.mid(at, kMostFrameBytes);
    if (head.size() < 4)
        return 0;
    const int function = u8(head, 1);
    if (function & qx768::kExceptionBit) {
        role = LineFrame::Role::Reply;
        return crcAt(head, 0, qx768::kExceptionReplyLength) ? qx768::kExceptionReplyLength : 0;
    }
    // Where both lengths fit, the frame after a request of its station and
    // function is its reply, when it is as long as that request's reply
    // (a read sent again is as long as a reply of 3 bytes) and came within
    // the response timeout (a single write sent again is its own echo);
    // any other frame a request.
    const int replyLength = rtuReplyLength(head);
    const int awaited = rtuReplyLengthTo(asked);
    const bool replyFirst = asked.size() >= 2 && asked.at(0) == head.at(0) && asked.at(1) == head.at(1) &&
                            (awaited == 0 || awaited == replyLength) &&
                            (replyWithinNs <= 0 || heldStartNs + charNs * at - askedEndNs <= replyWithinNs);
    const struct {
        LineFrame::Role role;
        int length;
    } tries[2] = {{LineFrame::Role::Reply, replyLength}, {LineFrame::Role::Request, rtuRequestLength(head)}};
    for (int k = 0; k < 2; ++k) {
        const auto &t = tries[replyFirst ? k : 1 - k];
        if (t.length > 0 && crcAt(head, 0, t.length)) {
            role = t.role;
            return t.length;
        }
    }
    return 0;
}

bool FrameSplitter::mayGrow() const
{
    const QByteArray head = held.left(kMostFrameBytes);
    if (head.size() < 4)
        return true;
    if (u8(head, 1) & qx768::kExceptionBit)
        return false;
    for (const int length : {rtuRequestLength(head), rtuReplyLength(head)})
        if (length == 0 || (length > head.size() && length <= kMostFrameBytes))
            return true;
    return false;
}

void FrameSplitter::take(int length, LineFrame::Role role, LineFrame::Check check, QList<LineFrame> &out)
{
    LineFrame f;
    f.bytes = held.left(length);
    f.role = role;
    f.check = check;
    f.startNs = heldStartNs;
    f.endNs = length >= held.size() ? lastReadNs : qMin(lastReadNs, heldStartNs + charNs * length);
    held.remove(0, length);
    heldStartNs = f.endNs;
    if (check == LineFrame::Check::Good) {
        asked = role == LineFrame::Role::Request ? f.bytes : QByteArray();
        askedEndNs = f.endNs;
    }
    out << f;
}

void FrameSplitter::cut(bool atSilence, QList<LineFrame> &out)
{
    while (!held.isEmpty()) {
        LineFrame::Role role = LineFrame::Role::Request;
        const int length = goodFrameAt(0, role);
        if (length > 0) {
            take(length, role, LineFrame::Check::Good, out);
            continue;
        }
        // More may yet come to make the front a frame, up to the longest one.
        if (!atSilence && (held.size() <= kMostFrameBytes || mayGrow()))
            return;
        // A run that ends whole with a right CRC is one frame, whatever its
        // function's lengths say (a function of its own, a reply of a shape
        // the request did not ask for).
        if (atSilence && held.size() <= kMostFrameBytes && crcAt(held, 0, held.size())) {
            const bool reply = (u8(held, 1) & qx768::kExceptionBit) ||
                               (asked.size() >= 2 && asked.at(0) == held.at(0) && asked.at(1) == held.at(1));
            take(held.size(), reply ? LineFrame::Role::Reply : LineFrame::Role::Request, LineFrame::Check::Good, out);
            continue;
        }
        // What fits no frame ends where the next good frame begins.
        int next = 1;
        LineFrame::Role nextRole;
        while (next < held.size() && goodFrameAt(next, nextRole) == 0)
            ++next;
        if (!atSilence && next == held.size())
            next = held.size() - kMostFrameBytes;
        const QByteArray head = held.left(next);
        const bool shaped = head.size() >= 4 && (next == rtuRequestLength(head) || next == rtuReplyLength(head) ||
                                                 ((u8(head, 1) & qx768::kExceptionBit) && next == qx768::kExceptionReplyLength));
        const bool reply = shaped && (u8(head, 1) & qx768::kExceptionBit || next != rtuRequestLength(head) ||
                                      (asked.size() >= 2 && asked.at(0) == head.at(0) && asked.at(1) == head.at(1)));
        take(next, reply ? LineFrame::Role::Reply : LineFrame::Role::Request,
             shaped ? LineFrame::Check::BadCrc : LineFrame::Check::Noise, out);
    }
}

} // namespace host
