#include "session/verdict.h"

#include "line/modbus_crc.h"

#include "ostrel_qx768/records.h"

namespace {

struct ExceptionName {
    int code;
    const char *name;
};
constexpr ExceptionName kExceptionNames[] = {
    {1, "illegal function"},
    {2, "illegal data address"},
    {3, "illegal data value"},
    {4, "server device failure"},
    {5, "acknowledge"},
    {6, "server device busy"},
    {8, "memory parity error"},
    {10, "gateway path unavailable"},
    {11, "gateway target device failed to respond"},
};

bool crcRight(const QByteArray &bytes)
{
    if (bytes.size() < 3)
        return false;
    const quint16 c = modbusCrc(bytes, bytes.size() - 2);
    return static_cast<quint8>(bytes.at(bytes.size() - 2)) == (c & 0xFF) &&
           static_cast<quint8>(bytes.at(bytes.size() - 1)) == (c >> 8);
}

} // namespace

Verdict judgeReply(const QByteArray &sent, const QByteArray &reply, int replyLength, bool recordFraming, int code)
{
    Verdict v;
    v.received = reply.size();
    v.expected = replyLength;
    if (code == ResultLocalGood || code == ResultForeignGood) {
        v.outcome = Outcome::Good;
        return v;
    }
    if (reply.isEmpty()) {
        v.outcome = Outcome::Timeout;
        return v;
    }
    if (!recordFraming && isExceptionReply(reply)) {
        v.outcome = Outcome::Exception;
        v.exceptionCode = static_cast<quint8>(reply.at(2));
        return v;
    }
    if (reply.size() != replyLength) {
        v.outcome = Outcome::WrongLength;
        return v;
    }
    if (recordFraming) {
        v.outcome = Outcome::BadReply;
        v.detail = QStringLiteral("checksum or fields");
        return v;
    }
    if (!crcRight(reply)) {
        v.outcome = Outcome::CrcError;
        return v;
    }
    v.outcome = Outcome::BadReply;
    if (!sent.isEmpty() && reply.at(0) != sent.at(0))
        v.detail = QStringLiteral("wrong station %1").arg(static_cast<quint8>(reply.at(0)));
    else if (sent.size() > 1 && reply.at(1) != sent.at(1))
        v.detail = QStringLiteral("wrong function %1").arg(static_cast<quint8>(reply.at(1)));
    else
        v.detail = QStringLiteral("wrong byte count or echo");
    return v;
}

QString exceptionName(int code)
{
    for (const ExceptionName &e : kExceptionNames)
        if (e.code == code)
            return QLatin1String(e.name);
    return QStringLiteral("exception %1").arg(code);
}

QString verdictText(const Verdict &v)
{
    switch (v.outcome) {
    case Outcome::NeverRead: return QStringLiteral("never read");
    case Outcome::Good: return QStringLiteral("good");
    case Outcome::Timeout: return QStringLiteral("timeout");
    case Outcome::Exception: return QStringLiteral("exception %1 (%2)").arg(v.exceptionCode).arg(exceptionName(v.exceptionCode));
    case Outcome::CrcError: return QStringLiteral("CRC error");
    case Outcome::WrongLength: return QStringLiteral("wrong length (%1 of %2 bytes)").arg(v.received).arg(v.expected);
    case Outcome::BadReply: return QStringLiteral("bad reply (%1)").arg(v.detail);
    case Outcome::LineDown: return QStringLiteral("line down");
    }
    return QString();
}

QString outcomeKey(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NeverRead: return QStringLiteral("never_read");
    case Outcome::Good: return QStringLiteral("good");
    case Outcome::Timeout: return QStringLiteral("timeout");
    case Outcome::Exception: return QStringLiteral("exception");
    case Outcome::CrcError: return QStringLiteral("crc_error");
    case Outcome::WrongLength: return QStringLiteral("wrong_length");
    case Outcome::BadReply: return QStringLiteral("bad_reply");
    case Outcome::LineDown: return QStringLiteral("line_down");
    }
    return QString();
}
