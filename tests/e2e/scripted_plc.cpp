#include "scripted_plc.h"

#include "support/area_map.h"
#include "support/frames.h"

namespace {

int u8(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }
int be16(const QByteArray &b, int i) { return u8(b, i) << 8 | u8(b, i + 1); }
long be32(const QByteArray &b, int i) { return static_cast<long>(static_cast<std::uint32_t>(be16(b, i)) << 16 | be16(b, i + 2)); }

} // namespace

QByteArray ScriptedPlc::execute(int station, int function, int address, int quantity, const QByteArray &values)
{
    Memory &m = memories[station];
    QByteArray reply;
    reply.append(static_cast<char>(station));
    reply.append(static_cast<char>(function));
    switch (function) {
    case 1:
    case 2: {
        const QVector<std::uint8_t> &bits = function == 1 ? m.coils : m.inputs;
        const int bytes = (quantity + 7) / 8;
        reply.append(static_cast<char>(bytes));
        for (int i = 0; i < bytes; ++i) {
            int v = 0;
            for (int b = 0; b < 8; ++b) {
                const int n = i * 8 + b;
                if (n < quantity && bits[(address + n) & 0xFFFF])
                    v |= 1 << b;
            }
            reply.append(static_cast<char>(v));
        }
        break;
    }
    case 3:
    case 4: {
        const QVector<std::uint16_t> &words = function == 3 ? m.holding : m.inputRegisters;
        reply.append(static_cast<char>(2 * quantity));
        for (int i = 0; i < quantity; ++i) {
            const std::uint16_t w = words[(address + i) & 0xFFFF];
            reply.append(static_cast<char>(w >> 8));
            reply.append(static_cast<char>(w & 0xFF));
        }
        break;
    }
    case 5:
        m.coils[address] = values.isEmpty() ? 0 : (u8(values, 0) == 0xFF ? 1 : 0);
        reply.append(static_cast<char>(address >> 8)).append(static_cast<char>(address));
        reply.append(static_cast<char>(m.coils[address] ? 0xFF : 0)).append('\0');
        break;
    case 6:
    case 16:
        for (int i = 0; i < quantity && 2 * i + 1 < values.size(); ++i)
            m.holding[(address + i) & 0xFFFF] = static_cast<std::uint16_t>(be16(values, 2 * i));
        reply.append(static_cast<char>(address >> 8)).append(static_cast<char>(address));
        if (function == 6)
            reply.append(values.left(2));
        else
            reply.append(static_cast<char>(quantity >> 8)).append(static_cast<char>(quantity));
        break;
    default:
        break;
    }
    reply = withCrc(reply);
    return reply;
}

QByteArray ScriptedPlc::answer(const QByteArray &frame, bool recordFraming)
{
    received.append(frame);
    int station = 0;
    QByteArray reply;
    if (!recordFraming) {
        station = u8(frame, 0);
        const int function = u8(frame, 1);
        const int address = be16(frame, 2);
        if (function == 5 || function == 6) {
            reply = execute(station, function, address, 1, frame.mid(4, 2));
        } else if (function == 16) {
            reply = execute(station, function, address, be16(frame, 4), frame.mid(7, 2 * be16(frame, 4)));
        } else {
            reply = execute(station, function, address, be16(frame, 4), QByteArray());
        }
    } else {
        // Record: length, kind, operation, tag, station, area(2), start(4), length(2), aux(8), data, sum.
        station = u8(frame, 4);
        const int area = be16(frame, 5);
        const long start = be32(frame, 7);
        const int length = be16(frame, 11);
        const bool write = u8(frame, 2) == 1;
        // A code of no area is no request the PLC knows: it stays silent.
        if (area >= kAreaCount)
            return QByteArray();
        const AreaOnWire wire = kAreaMap[area];
        const bool bits = area <= 4;
        const int address = static_cast<int>((wire.offset + start) & 0xFFFF);
        if (!write) {
            reply = execute(station, wire.readFunction, address, bits ? 8 * length : length, QByteArray());
        } else if (bits) {
            const QByteArray data = frame.mid(21, length);
            Memory &m = memories[station];
            for (int i = 0; i < data.size(); ++i)
                (wire.readFunction == 1 ? m.coils : m.inputs)[(address + i) & 0xFFFF] = data.at(i) == 1;
            reply.append(static_cast<char>(station)).append('\x05');
            reply.append(static_cast<char>(address >> 8)).append(static_cast<char>(address));
            reply.append((!data.isEmpty() && data.at(0) == 1) ? '\xFF' : '\0').append('\0');
            reply = withCrc(reply);
        } else {
            const QByteArray data = frame.mid(21, 2 * length);
            Memory &m = memories[station];
            for (int i = 0; 2 * i + 1 < data.size(); ++i)
                (wire.readFunction == 3 ? m.holding : m.inputRegisters)[(address + i) & 0xFFFF] =
                    static_cast<std::uint16_t>(u8(data, 2 * i) | u8(data, 2 * i + 1) << 8);
            reply.append(static_cast<char>(station)).append('\x10');
            reply.append(static_cast<char>(address >> 8)).append(static_cast<char>(address));
            reply.append(static_cast<char>(length >> 8)).append(static_cast<char>(length));
            reply = withCrc(reply);
        }
    }
    if (station == 0)
        return QByteArray();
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
