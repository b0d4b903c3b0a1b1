#include "driver/frame_building.h"

#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"
#include "driver/ostrel_qx768.h"
#include "image/host_data_access.h"

namespace qx768 {

void appendFrame(Ostrel_QX768 &d, const PendingFrame &frame)
{
    d.frameList.append(frame);
    d.settings->frameIndex = 0;
    d.settings->frameCount = 1;
}

bool buildReadRequest(Ostrel_QX768 &d, const QueuedRequest &request)
{
    const std::optional<PendingFrame> frame =
        d.settings->altFraming != 0 ? buildRecordFrame(request, false) : buildRtuReadFrame(request);
    if (frame)
        appendFrame(d, *frame);
    return frame.has_value();
}

bool buildWriteRequest(Ostrel_QX768 &d, const QueuedRequest &request)
{
    const bool record = d.settings->altFraming != 0;
    const std::optional<PendingFrame> frame = record ? buildRecordFrame(request, true) : buildRtuWriteFrame(request);
    if (frame)
        appendFrame(d, *frame);
    // The record framing always shows the written values at once; RTU while
    // the last exchange succeeded. A write that has no frame still does.
    if (record || !d.commError)
        writeRequestToImage(d, request);
    return frame.has_value();
}

} // namespace qx768
