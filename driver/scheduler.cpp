#include "driver/scheduler.h"

#include "driver/frame_building.h"
#include "driver/driver_parts.h"
#include "driver/ostrel_qx768.h"
#include "varlist/write_queue.h"

#include <QMutexLocker>

namespace qx768 {

namespace {

// One turn of the choice. Returns true when it has settled: a frame was built
// or there was nothing to choose; false when it dropped an unbuildable
// request and must choose again.
bool chooseOnce(Ostrel_QX768 &d)
{
    if (!d.writeVarList.isEmpty() && d.writeBurst < kBurstLimit) {
        if (!buildWriteRequest(d.frameList, *d.settings, d.commError, guardedImage(d), d.writeVarList.first())) {
            WriteQueue(d.writeVarList).finish();
            return false;
        }
        d.comResult.queueKind = QueueKindWrite;
        ++d.writeBurst;
        return true;
    }
    if (!d.onceReadVarList.isEmpty() && d.onceReadBurst < kBurstLimit) {
        if (!buildReadRequest(d.frameList, *d.settings, d.onceReadVarList.first())) {
            onceReadQueue(d).finish();
            return false;
        }
        d.comResult.queueKind = QueueKindOnceRead;
        ++d.onceReadBurst;
        return true;
    }
    if (!d.readVarList.isEmpty()) {
        if (!buildCyclicRequest(d.frameList, *d.settings, d.cyclicFrames, d.readVarList)) {
            d.readVarList.removeFirst();
            return false;
        }
        d.comResult.queueKind = QueueKindCyclic;
        d.writeBurst = 0;
        d.onceReadBurst = 0;
        return true;
    }
    d.writeBurst = 0;
    d.onceReadBurst = 0;
    d.settings->scanDone = 1;
    return true;
}

} // namespace

PendingFrame *comCommunication(Ostrel_QX768 &d)
{
    // Without settings nothing goes out, not even a frame still in flight:
    // DataCom could not judge its reply.
    if (d.settings == nullptr)
        return nullptr;
    if (!d.frameList.isEmpty())
        return &d.frameList.first();
    {
        QMutexLocker lock(&d.listMutex);
        while (!chooseOnce(d)) {
        }
    }
    if (d.frameList.isEmpty())
        return nullptr;
    d.frameInRecordFraming = d.settings->altFraming != 0;
    return &d.frameList.first();
}

} // namespace qx768
