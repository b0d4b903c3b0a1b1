#include "driver/frame_building.h"

#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"
#include "codec/rtu_write_frame.h"
#include "driver/register_data.h"

namespace qx768 {

void appendFrame(QList<PendingFrame> &frames, ComInfo &settings, const PendingFrame &frame)
{
    frames.append(frame);
    settings.frameIndex = 0;
    settings.frameCount = 1;
}

bool buildReadRequest(QList<PendingFrame> &frames, ComInfo &settings, const QueuedRequest &request)
{
    if (settings.altFraming != 0) {
        appendFrame(frames, settings, buildRecordReadFrame(request));
        return true;
    }
    const std::optional<PendingFrame> frame = buildRtuReadFrame(request);
    if (frame)
        appendFrame(frames, settings, *frame);
    return frame.has_value();
}

bool buildWriteRequest(QList<PendingFrame> &frames, ComInfo &settings, bool commError, const GuardedImage &image,
                       const QueuedRequest &request)
{
    if (settings.altFraming != 0) {
        appendFrame(frames, settings, buildRecordWriteFrame(request));
        writeRequestToImage(image, &settings, request);
        return true;
    }
    const std::optional<PendingFrame> frame = buildRtuWriteFrame(request);
    if (frame)
        appendFrame(frames, settings, *frame);
    if (!commError)
        writeRequestToImage(image, &settings, request);
    return frame.has_value();
}

} // namespace qx768
