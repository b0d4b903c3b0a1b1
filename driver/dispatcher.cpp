#include "driver/dispatcher.h"

#include "codec/frame.h"
#include "codec/reply_check.h"
#include "driver/ostrel_qx768.h"
#include "driver/driver_parts.h"
#include "varlist/cyclic_read_list.h"
#include "varlist/write_queue.h"

#include <QMutexLocker>
#include <climits>

namespace qx768 {

namespace {

const QByteArray kNoReply;

void increment(int &counter)
{
    if (counter < INT_MAX)
        ++counter;
}

// Copies the first fourteen fields of the finished request; write data are
// never handed back, and queueKind stays.
void copyFinished(ComResult &result, const QueuedRequest &r)
{
    copyRequestFields(result, r);
    if (!result.data.isNull())
        result.data.clear();
}

int judge(Ostrel_QX768 &d, const PendingFrame &f, const QByteArray &reply, int received, bool local)
{
    const int sk = f.request.sourceKind;
    const int k = sk >= 0 && sk < kResultSourceKinds ? sk : 0;
    // A frame that awaits no reply (a broadcast, or a record read of a code
    // of no area) and gets none is done: nothing to judge, nothing stored.
    if (received == 0 && f.replyLength == 0)
        return local ? ResultLocalGood : ResultForeignGood;
    if (received == 0)
        return (local ? ResultLocalNoReply : ResultForeignNoReply) + k;
    if (received != f.replyLength)
        return (local ? ResultLocalWrongLength : ResultForeignWrongLength) + k;
    // The framing the frame went out in says what answers it: a Modbus slave
    // (RTU) or a record-framing peer, whose replies only the CRC vouches for.
    const ReplyRules rules = d.frameInRecordFraming ? ReplyRules::CrcOnly : ReplyRules::ModbusRtu;
    const int verdict = checkReply(f, reply, received, rules);
    if (!local)
        return isGoodReply(verdict) ? ResultForeignGood : ResultForeignBadReply + k;
    if (verdict == ReplyGoodRead) {
        QMutexLocker lock(&d.imageMutex);
        imageForm(multiStation(d.settings)).storeReply(imageStore(d), f, reply);
        return ResultLocalGood;
    }
    return verdict == ReplyGoodWrite ? ResultLocalGood : ResultLocalBadReply + k;
}

// A failed reply restarts the count of good local replies towards scanDone.
// A rebuild on another thread sets both too, so this runs under listMutex.
void restartScanCount(Ostrel_QX768 &d, ComInfo &s)
{
    d.completedCount = 0;
    s.scanDone = 0;
}

// A good local reply counts towards scanDone: one more than the cyclic list
// has blocks completes a scan. Under listMutex.
void countTowardsScan(Ostrel_QX768 &d, ComInfo &s)
{
    if (s.scanDone != 0)
        return;
    increment(d.completedCount);
    if (d.completedCount > d.readVarList.size()) {
        d.completedCount = 0;
        s.scanDone = 1;
    }
}

// The request served leaves its queue: its fields go to comResult first.
template <typename Queue> void finishServed(ComResult &result, Queue queue)
{
    if (queue.entries().isEmpty())
        return;
    copyFinished(result, queue.entries().first());
    queue.finish();
}

// A local once-read tells the host when it failed, and when it completed
// with no other once-read of its requester left behind it.
void reportOnceRead(Ostrel_QX768 &d, const OnceReadQueue &queue)
{
    if (d.onceReadDoneCallback == nullptr || queue.entries().isEmpty())
        return;
    const QueuedRequest &first = queue.entries().first();
    if (d.commError)
        d.onceReadDoneCallback(d.settings->notifyId, first.sourceKind, first.sourceId, OnceReadFailed);
    else if (queue.servedIsLastOfItsRequester())
        d.onceReadDoneCallback(d.settings->notifyId, first.sourceKind, first.sourceId, OnceReadCompleted);
}

void finishRequest(Ostrel_QX768 &d, bool local)
{
    switch (d.comResult.queueKind) {
    case QueueKindWrite:
        finishServed(d.comResult, WriteQueue(d.writeVarList));
        break;
    case QueueKindOnceRead:
        if (local)
            reportOnceRead(d, onceReadQueue(d));
        finishServed(d.comResult, onceReadQueue(d));
        break;
    case QueueKindCyclic:
        finishServed(d.comResult, CyclicList(d.readVarList));
        break;
    default:
        break;
    }
}

// After a give-up, the work that would fail the same way goes too: with
// several stations the failed station's writes and the requester's
// once-reads for it, with one station every write and the requester's
// once-reads. The cyclic list keeps its blocks.
void purgeAfterGiveUp(Ostrel_QX768 &d)
{
    const ComResult &failed = d.comResult;
    const bool multi = d.settings->multiStation != 0;
    onceReadQueue(d).purge(failed.sourceKind, failed.sourceId, failed.station, multi);
    WriteQueue(d.writeVarList).purge(failed.station, multi);
}

// The frame list after the answered frame: a lent cyclic frame goes back to
// the cache; else the answered frame (after a good reply) or every frame of
// the request (after a give-up) is deleted.
void releaseAnswered(Ostrel_QX768 &d, bool wholeRequest)
{
    if (d.cyclicFrames.takeBack(d.frameList))
        return;
    if (wholeRequest)
        d.frameList.clear();
    else
        d.frameList.removeFirst();
}

enum class Outcome { FrameDone, RequestDone, Retry, GiveUp };

// The outcome of a judged reply, counted in the settings: a good reply
// clears retryCount and counts the frame answered; a bad one counts a retry
// until the retry limit is passed.
Outcome outcomeOf(Ostrel_QX768 &d, ComInfo &s, int code)
{
    if (code == ResultLocalGood || code == ResultForeignGood) {
        d.commError = false;
        s.retryCount = 0;
        releaseAnswered(d, false);
        increment(s.frameIndex);
        return s.frameIndex < s.frameCount ? Outcome::FrameDone : Outcome::RequestDone;
    }
    d.commError = true;
    increment(s.retryCount);
    if (s.retryCount <= s.retryLimit)
        return Outcome::Retry;
    s.retryCount = 0;
    releaseAnswered(d, true);
    return Outcome::GiveUp;
}

} // namespace

// What each outcome does (the count of retries, the frame list and the
// judging are done by outcomeOf):
//
//  outcome        the request                        scan count            host told
//  FrameDone      stays: its next frame goes out     -                     the code
//  RequestDone    leaves its queue (a cyclic block   a local reply counts  the code; a local once-read
//                 to the end of its list)                                  that was its requester's last: done
//  Retry          stays: the same frame goes again   restarts              0
//  GiveUp         leaves its queue, and the work     restarts              the code; comm error; a local
//                 that would fail the same way goes                        once-read: failed
ComResult *dataCom(Ostrel_QX768 &d, const QByteArray *replyArg, int received)
{
    d.comResult.resultCode = ResultLocalGood;
    if (d.frameList.isEmpty() || d.settings == nullptr)
        return &d.comResult;
    ComInfo &s = *d.settings;
    // A null reply holds nothing, whatever count comes with it.
    const QByteArray &reply = replyArg ? *replyArg : kNoReply;
    if (replyArg == nullptr)
        received = 0;
    const bool local = d.frameList.first().request.tag == s.localTag;
    const int code = judge(d, d.frameList.first(), reply, received, local);
    const Outcome outcome = outcomeOf(d, s, code);

    QMutexLocker lock(&d.listMutex);
    switch (outcome) {
    case Outcome::FrameDone:
        break;
    case Outcome::RequestDone:
        if (local)
            countTowardsScan(d, s);
        finishRequest(d, local);
        break;
    case Outcome::Retry:
        restartScanCount(d, s);
        d.comResult.resultCode = ResultRetry;
        return &d.comResult;
    case Outcome::GiveUp:
        restartScanCount(d, s);
        finishRequest(d, local);
        if (d.commErrorCallback != nullptr) {
            QList<QueuedRequest> failed;
            d.commErrorCallback(&failed, d.comResult.sourceKind, 1);
        }
        purgeAfterGiveUp(d);
        break;
    }
    d.comResult.resultCode = code;
    return &d.comResult;
}

} // namespace qx768
