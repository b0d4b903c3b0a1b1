#include "session/listened_exchanges.h"

#include "address/areas.h"
#include "line/outstanding_replies.h"
#include "protocol/areas.h"
#include "protocol/exceptions.h"
#include "protocol/functions.h"
#include "protocol/stations.h"

namespace host {

namespace {


quint8 u8(const QByteArray &b, int i)
{
    return static_cast<quint8>(b.at(i));
}

int be16(const QByteArray &b, int i)
{
    return u8(b, i) << 8 | u8(b, i + 1);
}

// The frame is of the request's station and of its function or its exception.
bool answers(const QByteArray &request, const QByteArray &frame)
{
    return request.size() >= 2 && frame.size() >= 2 && frame.at(0) == request.at(0) &&
           (u8(frame, 1) & ~qx768::kExceptionBit) == u8(request, 1);
}

Verdict judge(const QByteArray &request, const LineFrame &reply)
{
    Verdict v;
    const int expected = rtuReplyLengthTo(request);
    v.received = reply.bytes.size();
    v.expected = expected > 0 ? expected : reply.bytes.size();
    if (reply.check == LineFrame::Check::Noise) {
        v.outcome = Outcome::WrongLength;
    } else if (reply.check == LineFrame::Check::BadCrc) {
        v.outcome = Outcome::CrcError;
    } else if (u8(reply.bytes, 1) & qx768::kExceptionBit) {
        v.outcome = Outcome::Exception;
        v.exceptionCode = u8(reply.bytes, 2);
    } else if (!OutstandingReplies::sameShape(request, v.expected, reply.bytes) ||
               reply.bytes.size() != v.expected) {
        v.outcome = Outcome::BadReply;
        v.detail = QStringLiteral("wrong byte count or echo");
    } else {
        v.outcome = Outcome::Good;
    }
    return v;
}

// Elements of one Modbus table that an exchange carried: from `start`,
// `count` of them, each as the driver holds it (a byte a bit; a word low
// byte first).
struct Carried {
    ModbusTable table;
    int start;
    int count;
    bool bits;
    QByteArray data; // the frame's data: packed bits, or words high byte first
};

QList<Carried> carriedBy(const ListenedExchange &e)
{
    QList<Carried> out;
    const QByteArray &q = e.request;
    const QByteArray &r = e.reply;
    if (q.size() < 8)
        return out;
    const int start = be16(q, 2);
    const int quantity = be16(q, 4);
    switch (u8(q, 1)) {
    case qx768::kFunctionReadCoils:
        out.append({ModbusTable::Coils, start, quantity, true, r.mid(3, u8(r, 2))});
        break;
    case qx768::kFunctionReadDiscreteInputs:
        out.append({ModbusTable::DiscreteInputs, start, quantity, true, r.mid(3, u8(r, 2))});
        break;
    case qx768::kFunctionReadHoldingRegisters:
        out.append({ModbusTable::HoldingRegisters, start, quantity, false, r.mid(3, u8(r, 2))});
        break;
    case qx768::kFunctionReadInputRegisters:
        out.append({ModbusTable::InputRegisters, start, quantity, false, r.mid(3, u8(r, 2))});
        break;
    case qx768::kFunctionWriteSingleCoil:
        out.append({ModbusTable::Coils, start, 1, true, QByteArray(1, u8(q, 4) == 0xFF ? '\x01' : '\x00')});
        break;
    case qx768::kFunctionWriteSingleRegister:
        out.append({ModbusTable::HoldingRegisters, start, 1, false, q.mid(4, 2)});
        break;
    case qx768::kFunctionWriteMultipleCoils:
        out.append({ModbusTable::Coils, start, quantity, true, q.mid(7, u8(q, 6))});
        break;
    case qx768::kFunctionWriteMultipleRegisters:
        out.append({ModbusTable::HoldingRegisters, start, quantity, false, q.mid(7, u8(q, 6))});
        break;
    case qx768::kFunctionReadWriteRegisters:
        if (q.size() >= 13) {
            out.append({ModbusTable::HoldingRegisters, be16(q, 6), be16(q, 8), false, q.mid(11, u8(q, 10))});
            out.append({ModbusTable::HoldingRegisters, start, quantity, false, r.mid(3, u8(r, 2))});
        }
        break;
    default: break;
    }
    return out;
}

// The driver's bytes of element `index` of what was carried, or an empty
// array when the frame holds too few.
QByteArray elementBytes(const Carried &c, int index)
{
    if (c.bits) {
        if (index / 8 >= c.data.size())
            return QByteArray();
        return QByteArray(1, (u8(c.data, index / 8) >> (index % 8)) & 1 ? '\x01' : '\x00');
    }
    if (2 * index + 1 >= c.data.size())
        return QByteArray();
    QByteArray word(2, '\0');
    word[0] = c.data.at(2 * index + 1);
    word[1] = c.data.at(2 * index);
    return word;
}

// The driver's bytes of `elements` elements from the Modbus address
// `address` when all of them were carried, else an empty array.
QByteArray carriedBytes(const Carried &c, int address, int elements)
{
    QByteArray bytes;
    for (int k = 0; k < elements; ++k) {
        const int index = (address + k - c.start) & 0xFFFF;
        if (index >= c.count)
            return QByteArray();
        const QByteArray b = elementBytes(c, index);
        if (b.isEmpty())
            return QByteArray();
        bytes += b;
    }
    return bytes;
}

} // namespace

int ListenedExchange::station() const
{
    const QByteArray &b = request.isEmpty() ? reply : request;
    return b.isEmpty() ? -1 : static_cast<quint8>(b.at(0));
}

int ListenedExchange::function() const
{
    const QByteArray &b = request.isEmpty() ? reply : request;
    return b.size() < 2 ? -1 : static_cast<quint8>(b.at(1));
}

QString exchangeText(const ListenedExchange &e)
{
    switch (e.kind) {
    case ListenedExchange::Kind::Answered:
    case ListenedExchange::Kind::NoReply: return verdictText(e.verdict);
    case ListenedExchange::Kind::Broadcast: return QStringLiteral("no reply expected (broadcast)");
    case ListenedExchange::Kind::Unasked:
        return e.verdict.outcome == Outcome::CrcError ? QStringLiteral("CRC error, of no request")
                                                      : QStringLiteral("reply without a request");
    case ListenedExchange::Kind::Noise:
        return e.verdict.outcome == Outcome::CrcError ? QStringLiteral("CRC error") : QStringLiteral("noise");
    case ListenedExchange::Kind::Unfinished: return QStringLiteral("no reply yet when listening ended");
    }
    return QString();
}

QString exchangeKey(const ListenedExchange &e)
{
    switch (e.kind) {
    case ListenedExchange::Kind::Answered:
    case ListenedExchange::Kind::NoReply: return outcomeKey(e.verdict.outcome);
    case ListenedExchange::Kind::Broadcast: return QStringLiteral("broadcast");
    case ListenedExchange::Kind::Unasked: return QStringLiteral("unasked");
    case ListenedExchange::Kind::Noise:
        return e.verdict.outcome == Outcome::CrcError ? QStringLiteral("crc_error") : QStringLiteral("noise");
    case ListenedExchange::Kind::Unfinished: return QStringLiteral("unfinished");
    }
    return QString();
}

ListenedExchange ExchangePairer::unanswered()
{
    ListenedExchange e;
    e.kind = ListenedExchange::Kind::NoReply;
    e.request = asked.bytes;
    e.requestNs = asked.endNs;
    e.verdict.outcome = Outcome::Timeout;
    waiting = false;
    return e;
}

QList<ListenedExchange> ExchangePairer::frame(const LineFrame &f)
{
    QList<ListenedExchange> out;
    out += idle(f.endNs);
    if (f.good() && f.role == LineFrame::Role::Request) {
        if (waiting)
            out << unanswered();
        if (f.station() == qx768::kBroadcastStation) {
            ListenedExchange e;
            e.kind = ListenedExchange::Kind::Broadcast;
            e.request = f.bytes;
            e.requestNs = f.endNs;
            out << e;
            return out;
        }
        asked = f;
        waiting = true;
        return out;
    }
    ListenedExchange e;
    if (waiting && answers(asked.bytes, f.bytes)) {
        e.kind = ListenedExchange::Kind::Answered;
        e.request = asked.bytes;
        e.requestNs = asked.endNs;
        e.verdict = judge(asked.bytes, f);
        waiting = false;
    } else {
        e.kind = f.good() ? ListenedExchange::Kind::Unasked : ListenedExchange::Kind::Noise;
        e.verdict.outcome = f.check == LineFrame::Check::BadCrc ? Outcome::CrcError
                            : f.good()                          ? Outcome::BadReply
                                                                : Outcome::WrongLength;
    }
    e.reply = f.bytes;
    e.replyNs = f.endNs;
    out << e;
    return out;
}

QList<ListenedExchange> ExchangePairer::idle(qint64 nowNs)
{
    QList<ListenedExchange> out;
    if (waiting && nowNs - asked.endNs > timeoutNs)
        out << unanswered();
    return out;
}

QList<ListenedExchange> ExchangePairer::finish()
{
    QList<ListenedExchange> out;
    if (waiting) {
        out << unanswered();
        out.last().kind = ListenedExchange::Kind::Unfinished;
        out.last().verdict.outcome = Outcome::NeverRead;
    }
    return out;
}

QList<ListenedValue> exchangeValues(const ListenedExchange &e, const QList<Variable> &variables, int defaultStation,
                                    bool zeroBased)
{
    QList<ListenedValue> out;
    if (e.kind != ListenedExchange::Kind::Answered || e.verdict.outcome != Outcome::Good)
        return out;
    const QList<Carried> carried = carriedBy(e);
    const int station = e.station();
    for (const Variable &v : variables) {
        const int wanted = v.station >= 0 ? v.station : defaultStation;
        if ((wanted >= 0 && wanted != station) || !qx768::isValidArea(v.area))
            continue;
        const qx768::AreaInfo &area = areaInfo(v.area);
        const int width = v.format.wordsPerValue();
        for (const Carried &c : carried) {
            if (c.table != area.table)
                continue;
            QList<ListenedValue> values;
            for (int k = 0; k < v.count; ++k) {
                const int address = qx768::modbusAddress(area.offset, v.address - 1 + k * width);
                const QByteArray bytes = carriedBytes(c, address, width);
                if (!bytes.isEmpty())
                    values.append({v.value(k, zeroBased), station, bytes});
            }
            // All of them: one row, as the poller's JSON has it.
            if (values.size() == v.count) {
                QByteArray all;
                for (const ListenedValue &one : values)
                    all += one.bytes;
                out.append({v, station, all});
            } else {
                out += values;
            }
        }
    }
    return out;
}

} // namespace host
