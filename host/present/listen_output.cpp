#include "present/listen_output.h"

#include "address/modbus_address.h"
#include "address/value_format.h"
#include "present/local_time.h"

namespace host {

namespace {

void appendTime(qint64 ms, QByteArray &out)
{
    out += localTime(ms).toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
}

void appendHex(const QByteArray &bytes, QByteArray &out)
{
    out += bytes.toHex(' ').toUpper();
}

void appendFrameLine(qint64 ms, const char *direction, const QByteArray &bytes, const QString &note, QByteArray &out)
{
    appendTime(ms, out);
    out += ' ';
    out += direction;
    out += ' ';
    appendHex(bytes, out);
    if (!note.isEmpty()) {
        out += "  ";
        out += note.toUtf8();
    }
    out += '\n';
}

// A key of an object, after a comma unless it is the object's first.
void appendKey(const char *key, QByteArray &out)
{
    if (!out.endsWith('{'))
        out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void appendHexString(const QByteArray &bytes, QByteArray &out)
{
    out += '"';
    appendHex(bytes, out);
    out += '"';
}

void appendIso(qint64 ms, QByteArray &out)
{
    out += '"';
    appendIsoTime(ms, out);
    out += '"';
}

void appendValue(const ListenedValue &v, bool zeroBased, QByteArray &out)
{
    out += '{';
    appendKey("address", out);
    appendJsonInteger(v.value.address, out);
    appendKey("area", out);
    appendJsonInteger(v.value.area, out);
    appendKey("format", out);
    appendJsonString(v.value.format.name(), out);
    appendKey("modbus", out);
    appendJsonString(modbusText(v.value.area, v.value.address, zeroBased), out);
    appendKey("name", out);
    appendJsonString(v.value.name, out);
    appendKey("station", out);
    appendJsonInteger(v.station, out);
    appendKey("values", out);
    out += '[';
    appendJsonValues(v.value.format, v.bytes, v.value.count, out);
    out += "]}";
}

} // namespace

void appendListenedText(const ListenedRecord &r, QByteArray &out)
{
    const ListenedExchange &e = r.exchange;
    const QString note = exchangeText(e);
    if (!e.request.isEmpty())
        appendFrameLine(r.requestMs, "tx", e.request, e.reply.isEmpty() ? note : QString(), out);
    if (!e.reply.isEmpty())
        appendFrameLine(r.replyMs, "rx", e.reply, note, out);
    for (const ListenedValue &v : r.values) {
        out += "    ";
        out += v.value.name.toUtf8();
        out += " = ";
        out += formatValues(v.value.format, v.bytes, v.value.count).join(QLatin1Char(' ')).toUtf8();
        out += '\n';
    }
}

void appendListenedJson(const ListenedRecord &r, bool zeroBased, QByteArray &out)
{
    const ListenedExchange &e = r.exchange;
    out += '{';
    const auto key = [&](const char *k) { appendKey(k, out); };
    key("detail");
    appendJsonString(exchangeText(e), out);
    if (e.verdict.outcome == Outcome::Exception && e.kind == ListenedExchange::Kind::Answered) {
        key("exception");
        appendJsonInteger(e.verdict.exceptionCode, out);
        key("exception_name");
        appendJsonString(exceptionName(e.verdict.exceptionCode), out);
    }
    if (e.function() >= 0) {
        key("function");
        appendJsonInteger(e.function() & 0x7F, out);
    }
    if (!e.reply.isEmpty()) {
        key("reply");
        appendHexString(e.reply, out);
        key("reply_time");
        appendIso(r.replyMs, out);
    }
    if (!e.request.isEmpty()) {
        key("request");
        appendHexString(e.request, out);
        key("request_time");
        appendIso(r.requestMs, out);
    }
    if (e.station() >= 0) {
        key("station");
        appendJsonInteger(e.station(), out);
    }
    key("status");
    appendJsonString(exchangeKey(e), out);
    key("values");
    out += '[';
    for (int k = 0; k < r.values.size(); ++k) {
        if (k > 0)
            out += ',';
        appendValue(r.values.at(k), zeroBased, out);
    }
    out += "]}\n";
}

void ListenCounts::count(const ListenedExchange &e)
{
    const bool replyIsFrame = e.verdict.outcome != Outcome::CrcError && e.verdict.outcome != Outcome::WrongLength;
    switch (e.kind) {
    case ListenedExchange::Kind::Answered:
        ++pairs;
        frames += replyIsFrame ? 2 : 1;
        switch (e.verdict.outcome) {
        case Outcome::Good: ++good; break;
        case Outcome::Exception: ++exceptions; break;
        case Outcome::CrcError: ++crcErrors; break;
        default: ++badReplies; break;
        }
        break;
    case ListenedExchange::Kind::NoReply:
    case ListenedExchange::Kind::Unfinished:
        ++frames;
        ++noReply;
        break;
    case ListenedExchange::Kind::Broadcast:
        ++frames;
        ++broadcasts;
        break;
    case ListenedExchange::Kind::Unasked:
        ++frames;
        ++unasked;
        break;
    case ListenedExchange::Kind::Noise:
        ++(e.verdict.outcome == Outcome::CrcError ? crcErrors : noise);
        break;
    }
}

QString ListenCounts::summary() const
{
    const auto n = [](qint64 count, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    return QStringLiteral("%1, %2 (%3 good, %4, %5), ")
               .arg(n(frames, "frame", "frames"), n(pairs, "pair", "pairs"), QString::number(good),
                    n(exceptions, "exception", "exceptions"), n(badReplies, "bad reply", "bad replies")) +
           QStringLiteral("%1 without a reply, %2, %3 without a request, %4, %5 noise")
               .arg(QString::number(noReply), n(broadcasts, "broadcast", "broadcasts"),
                    n(unasked, "reply", "replies"), n(crcErrors, "CRC error", "CRC errors"), QString::number(noise));
}

} // namespace host
