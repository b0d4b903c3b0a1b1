/*
 * Writes the frames of an exchange as lines of trace text and passes the notes on replies to the
 * capture, each only when it is switched on.
 */
#include "session/frame_log.h"

#include <QDateTime>

namespace host {

FrameLog::FrameLog(bool trace, CaptureTap *c, Say s) : tracing_(trace), capture(c), say(std::move(s)) {}

void FrameLog::trace(const char *direction, const QByteArray &bytes, const QString &note)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // The pointers belong to temporaries that live until this statement ends, so they must not be
    // kept beyond the call.
    sayf(say, "%s %s %s%s%s\n", qPrintable(time), direction, bytes.isEmpty() ? "(nothing)" : bytes.toHex(' ').toUpper().constData(),
         note.isEmpty() ? "" : "  ", qPrintable(note));
}

void FrameLog::judged(const QByteArray &reply, const QString &note)
{
    if (tracing_)
        trace("rx", reply, note);
    if (capture != nullptr)
        capture->judged(note);
}

void FrameLog::late(const QByteArray &bytes, const QString &note)
{
    if (tracing_)
        trace("rx", bytes, note);
    if (capture != nullptr)
        capture->late();
}

void FrameLog::lineOpened()
{
    if (capture != nullptr)
        capture->lineOpened();
}

} // namespace host
