/*
 * Turns a queued request into the single frame that goes on the wire, in record framing when
 * altFraming is nonzero and in RTU otherwise. Once-only reads and writes append a newly built
 * frame, while a cyclic read borrows the cache's frame record, which dataCom later gives back. A
 * false result means the request has no frame, and the frame list and counters then stay as they
 * were.
 */
#include "driver/frame_building.h"

#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"
#include "driver/register_data.h"

namespace qx768 {

// With index 0 of 1, one good reply raises frameIndex to 1, which is no longer below frameCount,
// so dataCom finishes the request.
void appendFrame(QList<PendingFrame> &frames, ComInfo &settings, const PendingFrame &frame)
{
    frames.append(frame);
    settings.frameIndex = 0;
    settings.frameCount = 1;
}

bool buildReadRequest(QList<PendingFrame> &frames, ComInfo &settings, const QueuedRequest &request)
{
    const std::optional<PendingFrame> frame =
        settings.altFraming != 0 ? buildRecordFrame(request, false) : buildRtuReadFrame(request);
    if (frame)
        appendFrame(frames, settings, *frame);
    return frame.has_value();
}

bool buildCyclicRequest(QList<PendingFrame> &frames, ComInfo &settings, CyclicFrames &built,
                        const QList<QueuedRequest> &readList)
{
    // The read list must hold a block and `frames` must be empty: lend swaps lists, and takeBack
    // later accepts only a list of exactly one frame.
    if (!built.lend(readList.first(), settings.altFraming != 0, readList.size(), frames))
        return false;
    settings.frameIndex = 0;
    settings.frameCount = 1;
    return true;
}

bool buildWriteRequest(QList<PendingFrame> &frames, ComInfo &settings, bool commError, const GuardedImage &image,
                       const QueuedRequest &request)
{
    const bool record = settings.altFraming != 0;
    const std::optional<PendingFrame> frame = record ? buildRecordFrame(request, true) : buildRtuWriteFrame(request);
    if (frame)
        appendFrame(frames, settings, *frame);
    // The record framing always shows the written values at once; RTU while
    // the last exchange succeeded. A write that has no frame still does.
    if (record || !commError)
        writeRequestToImage(image, &settings, request);
    return frame.has_value();
}

} // namespace qx768
