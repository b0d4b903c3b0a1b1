// Where the frames of an exchange are told: the trace (--trace, on standard
// error, each frame with its time and a note) and the capture's comment on
// the reply (--capture, the line's tap). Either may be off; the verdict's
// text is worth making only when one is on.
#ifndef QX768_HOST_FRAME_LOG_H
#define QX768_HOST_FRAME_LOG_H

#include "line/capture_tap.h"
#include "session/poll_clock.h"

#include <QByteArray>
#include <QString>

namespace host {

class FrameLog {
public:
    // `capture` may be null; the trace goes to `say`.
    FrameLog(bool trace, CaptureTap *capture, Say say);

    // Someone reads the notes of an exchange.
    bool wanted() const { return tracing_ || capture != nullptr; }
    bool tracing() const { return tracing_; }

    // A frame went out, or was held back (the note says why).
    void sent(const QByteArray &frame, const QString &note)
    {
        if (tracing_)
            trace("tx", frame, note);
    }
    // The reply of an exchange (empty: nothing came) and its verdict.
    void judged(const QByteArray &reply, const QString &note);
    // Bytes dropped as a late reply before the request's own.
    void late(const QByteArray &bytes, const QString &note);
    // The line opened again.
    void lineOpened();

private:
    void trace(const char *direction, const QByteArray &bytes, const QString &note);

    bool tracing_;
    CaptureTap *capture;
    Say say;
};

} // namespace host

#endif
