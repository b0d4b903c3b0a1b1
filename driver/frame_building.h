// The step between the pure frame builders and the driver: appending the
// built frame to the frame list, and putting written values into the image.
#ifndef OSTREL_DRIVER_FRAME_BUILDING_H
#define OSTREL_DRIVER_FRAME_BUILDING_H

#include "driver/cyclic_frames.h"
#include "driver/driver_parts.h"
#include "ostrel_qx768/records.h"

#include <QList>

namespace qx768 {

// Appends a copy of the frame and marks it as the only frame of the request
// in progress (frameCount 1, frameIndex 0).
void appendFrame(QList<PendingFrame> &frames, ComInfo &settings, const PendingFrame &frame);

// Build the frame of a chosen request into the frame list, in the framing the
// settings select. Return false when no frame can be built for it. A write
// also reaches the image: always in the record framing, and in RTU while the
// last exchange succeeded (whether or not a frame was built). Called with
// listMutex held.
bool buildReadRequest(QList<PendingFrame> &frames, ComInfo &settings, const QueuedRequest &request);
// A cyclic block's frame, lent by the frame cache.
bool buildCyclicRequest(QList<PendingFrame> &frames, ComInfo &settings, CyclicFrames &built,
                        const QList<QueuedRequest> &readList);
bool buildWriteRequest(QList<PendingFrame> &frames, ComInfo &settings, bool commError, const GuardedImage &image,
                       const QueuedRequest &request);

} // namespace qx768

#endif
