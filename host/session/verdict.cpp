#include "session/verdict.h"

#include "line/rtu_bytes.h"
#include "protocol/crc16.h"

#include "ostrel_qx768/records.h"
#include "protocol/exceptions.h"

namespace {

bool crcRight(const QByteArray &bytes)
{
    if (bytes.size() < 3)
        return false;
    return qx768::crcFollows(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             static_cast<std::uint16_t>(bytes.size() - 2));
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
    if (const char *name = qx768::exceptionName(code))
        return QLatin1String(name);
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
    case Outcome::Demoted: return QStringLiteral("demoted until %1").arg(v.detail);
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
    case Outcome::Demoted: return QStringLiteral("demoted");
    }
    return QString();
}
