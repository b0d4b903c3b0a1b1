#include "session/exchange_step.h"

#include "line/unit_zero.h"

#include "protocol/areas.h"

namespace host {

namespace {

bool isGood(int code)
{
    return code == ResultLocalGood || code == ResultForeignGood;
}

// The note of the driver's verdict on a reply, as the trace and the capture say it.
QString verdictNote(const Verdict &verdict, int code, bool givenUp, int replyLength)
{
    if (replyLength == 0 && verdict.outcome == Outcome::Good)
        return QStringLiteral("no reply expected (broadcast)");
    QString note = verdictText(verdict);
    if (givenUp && verdict.outcome == Outcome::Exception)
        note += QStringLiteral("; given up on the exception (code %1)").arg(code);
    else if (givenUp)
        note += QStringLiteral("; given up (code %1)").arg(code);
    else if (code == ResultRetry)
        note += QStringLiteral("; sent again");
    return note;
}

} // namespace

QString exactReadText(const ExactRequest &r)
{
    return QStringLiteral("exact read of %1 %2 from area %3 address %4")
        .arg(r.count)
        .arg(qx768::isBitArea(r.area) ? QStringLiteral("bits") : QStringLiteral("words"))
        .arg(r.area)
        .arg(r.start + 1);
}

ExchangeStep::ExchangeStep(OstrelQx768Api &a, Transport &l, const Demotions &d, const ReadPlan &p, FrameLog &g,
                           const Settings &s)
    : api(a), line(l), demotions(d), plan(p), log(g), settings(s)
{
}

HostExchange ExchangeStep::hostFrame(const QByteArray &frame, int replyLength, int station, const QString &what)
{
    HostExchange out;
    // After a request that got no reply the line may have to prove itself
    // in step first; when it cannot, the frame stays unsent and counts as
    // unanswered.
    out.sent = line.resync(frame, replyLength);
    last = station;
    sentSince = true;
    if (!out.sent) {
        const QString held = QStringLiteral("not sent: station %1 is out of step").arg(unit_zero::shown(station));
        log.sent(frame, what.isEmpty() ? held : what + QStringLiteral(": ") + held);
        return out;
    }
    log.sent(frame, what);
    clock.start();
    out.reply = line.exchange(frame, replyLength);
    out.replyUs = clock.nsecsElapsed() / 1000;
    return out;
}

DriverResult ExchangeStep::handOver(const Reply &reply, const QueuedRequest &request)
{
    // A slave lacks a point of the block: no retry brings it, and the exact
    // reads take it over at once.
    ComInfo *const driverSettings = settings.driverSettings;
    const bool refusedAtOnce = driverSettings != nullptr && reply.exception &&
                               (reply.exceptionCode == 2 || reply.exceptionCode == 3) && plan.wouldTake(request);
    const int retryLimit = driverSettings != nullptr ? driverSettings->retryLimit : 0;
    if (refusedAtOnce)
        driverSettings->retryLimit = 0;
    const ComResult *r = api.DataCom(&reply.bytes, reply.bytes.size());
    if (refusedAtOnce)
        driverSettings->retryLimit = retryLimit;
    return {r->queueKind, r->resultCode, r->sourceKind, r->sourceId, r->startAddress, r->length, r->station};
}

DriverExchange ExchangeStep::driverFrame(const PendingFrame &frame)
{
    DriverExchange out(frame.request);
    const QByteArray bytes = frame.bytes.left(frame.sendLength);
    const int replyLength = frame.replyLength;
    const int station = out.request.station;
    // A demoted station's frame is not sent: it is answered "no reply" at
    // once, so the driver does its usual give-up and purge.
    out.demoted = demotions.isDemoted(station);
    if (out.demoted)
        log.sent(bytes, QStringLiteral("not sent: station %1 demoted").arg(unit_zero::shown(station)));
    const HostExchange sent = out.demoted ? HostExchange() : hostFrame(bytes, replyLength, station, QString());
    const Reply &reply = sent.reply;
    out.replyUs = sent.replyUs;
    out.result = handOver(reply, out.request);
    const int code = out.result.resultCode;
    out.verdict = judgeReply(bytes, reply.bytes, replyLength, settings.recordFraming, code);
    if (out.demoted) {
        out.verdict.outcome = Outcome::Demoted;
        out.verdict.detail = demotions.until(station);
    }
    // A Modbus TCP reply of another transaction, protocol or unit reaches the
    // driver with a failing CRC, which Modbus TCP does not have: named by
    // the field that is wrong.
    const QString mismatch = line.replyMismatch();
    if (!mismatch.isEmpty() && out.verdict.outcome == Outcome::CrcError) {
        out.verdict.outcome = Outcome::BadReply;
        out.verdict.detail = mismatch;
    }
    out.good = isGood(code);
    out.givenUp = !out.good && code != ResultRetry;
    out.retry = code == ResultRetry;
    // The verdict's text only for those who show it.
    if (!out.demoted && log.wanted())
        log.judged(reply.bytes, verdictNote(out.verdict, code, out.givenUp, replyLength));
    return out;
}

HostAttempt ExchangeStep::hostRequest(const QByteArray &frame, int replyLength, int station, const QString &what,
                                      const HostJudge &judge, int attempt)
{
    HostAttempt out;
    const HostExchange sent = hostFrame(frame, replyLength, station, what);
    out.replyUs = sent.replyUs;
    out.verdict = judge(frame, sent.reply.bytes, out.values);
    const Outcome o = out.verdict.outcome;
    out.again = o != Outcome::Good && o != Outcome::Exception && attempt < settings.retries;
    out.givenUp = !out.again && o != Outcome::Good;
    if (replyLength == 0 && o == Outcome::Good)
        log.judged(sent.reply.bytes, QStringLiteral("no reply expected (broadcast)"));
    else
        log.judged(sent.reply.bytes, verdictText(out.verdict) + (out.again ? QStringLiteral("; sent again") : QString()));
    return out;
}

HostAttempt ExchangeStep::exactRead(const ExactRequest &r, int attempt)
{
    return hostRequest(exactReadFrame(r), exactReplyLength(r), r.station, exactReadText(r),
                       [&r](const QByteArray &sent, const QByteArray &reply, QByteArray &values) {
                           return judgeExactReply(r, sent, reply, values);
                       },
                       attempt);
}

} // namespace host
