// The driver object: all state of the driver in one place. The library keeps
// one static instance, g_driver, on which the exported functions act; tests
// build fresh objects of their own.
#ifndef OSTREL_DRIVER_OSTREL_QX768_H
#define OSTREL_DRIVER_OSTREL_QX768_H

#include "ostrel_qx768/records.h"
#include "image/image_block_list.h"
#include "driver/cyclic_frames.h"
#include "image/register_image.h"
#include "varlist/once_read_index.h"

#include <QList>
#include <QMutex>
#include <atomic>

// Lock order: listMutex guards the three request lists, comResult and the
// scheduling counters; imageMutex guards the register image and
// imageBlockList. Where both are held, listMutex is taken first (building a
// write frame puts its values into the image); no path takes them the other
// way round. frameList is touched only by ComCommunication and DataCom, on
// the host's communication thread.
class Ostrel_QX768 {
public:
    OSTREL_API Ostrel_QX768();
    ~Ostrel_QX768();
    Ostrel_QX768(const Ostrel_QX768 &) = delete;
    Ostrel_QX768 &operator=(const Ostrel_QX768 &) = delete;

    ComInfo *settings;
    QList<QueuedRequest> readVarList;
    QList<QueuedRequest> writeVarList;
    QList<QueuedRequest> onceReadVarList;
    QList<PendingFrame> frameList;
    qx768::ImageBlockList imageBlockList; // the several-stations image
    OnceReadDoneCallback onceReadDoneCallback;
    CommErrorCallback commErrorCallback;
    QMutex listMutex;
    QMutex imageMutex;
    ComResult comResult;
    int writeBurst;
    int onceReadBurst;
    int completedCount;
    // Written by DataCom, read by SetRegisterData on the host's other threads
    // without a lock: atomic, one byte as a bool.
    std::atomic<bool> commError;
    qx768::RegisterImage registerImage;

    // Keys of the queued once-reads, kept in step with onceReadVarList so
    // that the duplicate test of a new once-read does not walk the queue.
    // Both change only through qx768::OnceReadQueue.
    qx768::OnceReadIndex onceReadIndex;

    // The frames of the cyclic blocks, built once and handed out again each
    // round (touched only under listMutex, by the scheduler).
    qx768::CyclicFrames cyclicFrames;

    // The framing the frame in flight was built in: its reply is judged by
    // that framing's rules even when the host switches framing meanwhile.
    bool frameInRecordFraming;
};

#endif
