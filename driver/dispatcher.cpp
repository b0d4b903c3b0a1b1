#include "driver/dispatcher.h"

#include "codec/reply_check.h"
#include "driver/ostrel_qx768.h"
#include "driver/driver_parts.h"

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
    result.sourceKind = r.sourceKind;
    result.sourceId = r.sourceId;
    result.operation = r.operation;
    result.framing = r.framing;
    result.tag = r.tag;
    result.resultCode = r.resultCode;
    // A cyclic block finishes again and again with the same texts: sharing
    // them already, nothing needs assigning.
    if (!result.hostText.isSharedWith(r.hostText))
        result.hostText = r.hostText;
    if (!result.addressText.isSharedWith(r.addressText))
        result.addressText = r.addressText;
    result.areaType = r.areaType;
    result.startAddress = r.startAddress;
    result.station = r.station;
    result.length = r.length;
    result.aux1 = r.aux1;
    result.aux2 = r.aux2;
    if (!result.data.isNull())
        result.data.clear();
}

int judge(Ostrel_QX768 &d, const PendingFrame &f, const QByteArray &reply, int received, bool local)
{
    const int sk = f.request.sourceKind;
    const int k = sk >= 0 && sk < kResultSourceKinds ? sk : 0;
    if (received == 0 && f.replyLength != 0)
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

void finishOnceRead(Ostrel_QX768 &d, bool local)
{
    OnceReadQueue queue = onceReadQueue(d);
    if (queue.entries().isEmpty())
        return;
    const QueuedRequest &first = queue.entries().first();
    if (local && d.onceReadDoneCallback != nullptr) {
        const int notifyId = d.settings->notifyId;
        if (d.commError)
            d.onceReadDoneCallback(notifyId, first.sourceKind, first.sourceId, OnceReadFailed);
        else if (queue.requesterCount(first.sourceKind, first.sourceId) <= 1)
            d.onceReadDoneCallback(notifyId, first.sourceKind, first.sourceId, OnceReadCompleted);
    }
    copyFinished(d.comResult, first);
    queue.removeAt(0);
}

void finishRequest(Ostrel_QX768 &d, bool local)
{
    switch (d.comResult.queueKind) {
    case QueueKindWrite:
        if (!d.writeVarList.isEmpty()) {
            copyFinished(d.comResult, d.writeVarList.first());
            d.writeVarList.removeFirst();
        }
        break;
    case QueueKindOnceRead:
        finishOnceRead(d, local);
        break;
    case QueueKindCyclic:
        if (!d.readVarList.isEmpty()) {
            copyFinished(d.comResult, d.readVarList.first());
            d.readVarList.move(0, d.readVarList.size() - 1);
        }
        break;
    default:
        break;
    }
}

// After a give-up, the work that would fail the same way goes too: with
// several stations the failed station's writes and the requester's
// once-reads for it, with one station every write and the requester's
// once-reads.
void purgeAfterGiveUp(Ostrel_QX768 &d)
{
    const ComResult &failed = d.comResult;
    const bool multi = d.settings->multiStation != 0;
    OnceReadQueue onceReads = onceReadQueue(d);
    for (int i = 0; i < onceReads.entries().size();) {
        const QueuedRequest &r = onceReads.entries().at(i);
        if ((!multi || r.station == failed.station) && r.sourceKind == failed.sourceKind &&
            r.sourceId == failed.sourceId)
            onceReads.removeAt(i);
        else
            ++i;
    }
    for (int i = 0; i < d.writeVarList.size();) {
        if (!multi || d.writeVarList.at(i).station == failed.station)
            d.writeVarList.removeAt(i);
        else
            ++i;
    }
}

} // namespace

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

    if (code == ResultLocalGood || code == ResultForeignGood) {
        d.commError = false;
        s.retryCount = 0;
        if (!d.cyclicFrames.takeBack(d.frameList))
            d.frameList.removeFirst();
        increment(s.frameIndex);
        if (s.frameIndex < s.frameCount) {
            QMutexLocker lock(&d.listMutex);
            d.comResult.resultCode = code;
            return &d.comResult;
        }
    } else {
        d.commError = true;
        increment(s.retryCount);
        if (s.retryCount <= s.retryLimit) {
            QMutexLocker lock(&d.listMutex);
            restartScanCount(d, s);
            d.comResult.resultCode = ResultRetry;
            return &d.comResult;
        }
        s.retryCount = 0;
        if (!d.cyclicFrames.takeBack(d.frameList))
            d.frameList.clear();
    }

    QMutexLocker lock(&d.listMutex);
    if (d.commError)
        restartScanCount(d, s);
    else if (s.scanDone == 0 && local) {
        increment(d.completedCount);
        if (d.completedCount > d.readVarList.size()) {
            d.completedCount = 0;
            s.scanDone = 1;
        }
    }
    finishRequest(d, local);
    if (d.commError) {
        if (d.commErrorCallback != nullptr) {
            QList<QueuedRequest> failed;
            d.commErrorCallback(&failed, d.comResult.sourceKind, 1);
        }
        purgeAfterGiveUp(d);
    }
    d.comResult.resultCode = code;
    return &d.comResult;
}

} // namespace qx768
