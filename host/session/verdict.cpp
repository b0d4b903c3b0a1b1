/*
 * Sorts the outcome of an exchange into a verdict and words it for people and for programs.
 * judgeReply works from the driver's result code and the raw bytes, testing the causes in a fixed
 * order where the first match wins. verdictText gives the full wording, statusLine shortens that
 * to a width, and outcomeKey gives a fixed key without numbers or detail.
 */
#include "session/verdict.h"

#include "line/rtu_bytes.h"
#include "protocol/crc16.h"

#include "ostrel_qx768/records.h"
#include "protocol/exceptions.h"

namespace host {

namespace {

bool crcRight(const QByteArray &bytes)
{
    // Two CRC bytes need at least one byte before them. In a reply of 8 bytes the CRC covers the
    // first 6.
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
    // The driver's acceptance settles it; the bytes are not checked again.
    if (code == ResultLocalGood || code == ResultForeignGood) {
        v.outcome = Outcome::Good;
        return v;
    }
    if (reply.isEmpty()) {
        v.outcome = Outcome::Timeout;
        return v;
    }
    // Tested before the length, because an exception reply has a length of its own and would
    // otherwise pass for a wrong length.
    if (!recordFraming && isExceptionReply(reply)) {
        v.outcome = Outcome::Exception;
        v.exceptionCode = static_cast<quint8>(reply.at(2));
        return v;
    }
    if (reply.size() != replyLength) {
        v.outcome = Outcome::WrongLength;
        return v;
    }
    // Replies in this framing do not go through the CRC test below, so what remains is one general
    // detail.
    if (recordFraming) {
        v.outcome = Outcome::BadReply;
        v.detail = QStringLiteral("checksum or fields");
        return v;
    }
    if (!crcRight(reply)) {
        v.outcome = Outcome::CrcError;
        return v;
    }
    // Length and CRC are right, yet the driver did not accept the reply, so the address and
    // function bytes are compared with the request. Sent 01 03 and answered 02 03, it reads "wrong
    // station 2".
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
    // Codes without a name in the protocol table still give a text, with their number.
    if (const char *name = qx768::exceptionName(code))
        return QLatin1String(name);
    return QStringLiteral("exception %1").arg(code);
}

QString verdictText(const Verdict &v)
{
    // No default case, so a compiler can warn when an outcome is added without a text; the return
    // at the end covers values outside the enum.
    switch (v.outcome) {
    case Outcome::NeverRead: return QStringLiteral("never read");
    case Outcome::Good: return QStringLiteral("good");
    case Outcome::Timeout: return QStringLiteral("timeout");
    case Outcome::Exception: return QStringLiteral("exception %1 (%2)").arg(v.exceptionCode).arg(exceptionName(v.exceptionCode));
    case Outcome::CrcError: return QStringLiteral("CRC error");
    case Outcome::WrongLength: return QStringLiteral("wrong length (%1 of %2 bytes)").arg(v.received).arg(v.expected);
    case Outcome::BadReply: return QStringLiteral("bad reply (%1)").arg(v.detail);
    case Outcome::LineDown: return QStringLiteral("line down");
    // The detail holds the end of the demotion here. judgeReply does not make this outcome, so
    // whoever does must fill it in.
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

namespace {

// The names of the exceptions in fewer words, for where room is short.
QString shortExceptionName(int code)
{
    static const struct {
        int code;
        const char *name;
    } names[] = {{2, "illegal address"}, {3, "illegal value"}, {4, "device failure"}, {6, "device busy"},
                 {8, "parity error"},     {10, "gateway path"},  {11, "gateway target"}};
    for (const auto &n : names)
        if (n.code == code)
            return QLatin1String(n.name);
    // Codes missing from the short table keep their usual name.
    return exceptionName(code);
}

} // namespace

// Drops detail step by step until the text fits the width; a negative width means no limit. An
// empty staleTime leaves out the stale part.
QString statusLine(const Verdict &v, const QString &staleTime, int width)
{
    const QString text = verdictText(v);
    const QString full = staleTime.isEmpty() ? text : text + QStringLiteral(", stale since ") + staleTime;
    if (width < 0 || full.size() <= width)
        return full;
    // The headline is what stands before the bracket: "wrong length (5 of 9 bytes)" gives "wrong
    // length".
    const int detail = text.indexOf(QLatin1String(" ("));
    const QString headline = detail > 0 ? text.left(detail) : text;
    const QString shorter = v.outcome == Outcome::Exception
                                ? QStringLiteral("%1 (%2)").arg(headline, shortExceptionName(v.exceptionCode))
                                : headline;
    QStringList candidates;
    if (staleTime.isEmpty()) {
        candidates << shorter;
    } else {
        const QString staleSince = QStringLiteral(", stale since ") + staleTime;
        const QString since = QStringLiteral(", since ") + staleTime;
        // The order is the preference, as the first that fits is taken; the time outlasts the
        // bracketed name. For exception 2 stale since 12:00:05, these take 51, 45, 33 and 27
        // characters, so a width of 40 gives "exception 2, stale since 12:00:05".
        candidates << shorter + staleSince << shorter + since << headline + staleSince << headline + since;
    }
    for (const QString &candidate : candidates)
        if (candidate.size() <= width)
            return candidate;
    // Not even the shortest form fits, so the time goes and the headline is cut.
    return headline.left(width);
}

} // namespace host
