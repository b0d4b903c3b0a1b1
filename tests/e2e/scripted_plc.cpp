/*
 * Lets MemoryPlc handle each request first, then alters, replaces or withholds its reply as the
 * next queued fault says; a fault therefore touches only the reply.
 */
#include "scripted_plc.h"

#include "support/frames.h"

namespace {

// The cast keeps bytes from 0x80 up from turning negative where char is signed.
int u8(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }

} // namespace

QByteArray ScriptedPlc::answer(const QByteArray &frame, bool recordFraming)
{
    received.append(frame);
    QByteArray reply = MemoryPlc::answer(frame, recordFraming);
    // Station 0 and a request of no area are answered by none, faulty or not.
    if (reply.isEmpty())
        return reply;
    const int station = u8(frame, recordFraming ? 4 : 0);
    // Taken only after the early return above, so a request without a reply uses up no fault.
    const Fault fault = faults.empty() ? Fault::None : faults.front();
    if (!faults.empty())
        faults.pop_front();
    switch (fault) {
    case Fault::None: return reply;
    case Fault::NoReply: return QByteArray();
    case Fault::BadCrc: reply[reply.size() - 1] = static_cast<char>(reply.at(reply.size() - 1) ^ 0x55); return reply;
    case Fault::WrongLength: return reply.left(reply.size() - 1);
    case Fault::WrongStation:
    case Fault::WrongEcho: {
        QByteArray other = reply.left(reply.size() - 2);
        // Byte 3 is the low address byte of a write echo: a write to address 3 is echoed as 4,
        // under a recomputed CRC.
        const int at = fault == Fault::WrongStation ? 0 : 3;
        other[at] = static_cast<char>(u8(other, at) + 1);
        other = withCrc(other);
        return other;
    }
    case Fault::Exception: {
        QByteArray ex;
        ex.append(static_cast<char>(station)).append(static_cast<char>(u8(frame, 1) | 0x80)).append('\x02');
        ex = withCrc(ex);
        return ex;
    }
    }
    return reply;
}
