#include "session/communication.h"

#include "line/transport_choice.h"
#include "line/wire_clock.h"
#include "output/output_queue.h"

#include <cstdio>

namespace host {

CommunicationThread::CommunicationThread(DriverApi &a, const LineSettings &l, const PollSettings &s, PollEvents &e,
                                         WriteFeeder *w, std::atomic<bool> &st, CaptureTap *c)
    : api(a), writes(w), capture(c), lineSettings(l), settings(s), events(e), stop(st)
{
}

CommunicationThread::~CommunicationThread()
{
    if (thread) {
        stop = true;
        thread->wait();
    }
}

bool CommunicationThread::start(QString &error)
{
    thread.reset(QThread::create([this] { run(); }));
    thread->start();
    std::unique_lock<std::mutex> lock(openMutex);
    openChanged.wait(lock, [this] { return openDone; });
    error = openError;
    return error.isEmpty();
}

void CommunicationThread::run()
{
    // The line's silences are timed on this thread.
    wire_clock::keepTimersTight();
    const std::unique_ptr<Transport> line = makeTransport(lineSettings);
    line->setTap(capture);
    QString error, note;
    const bool opened = line->open(error, note);
    if (opened && capture != nullptr)
        capture->lineOpened();
    if (!note.isEmpty() && settings.notes)
        output::errorf("qx768-poll: %s\n", qPrintable(note));
    {
        std::lock_guard<std::mutex> lock(openMutex);
        openDone = true;
        openError = opened ? QString() : (error.isEmpty() ? QStringLiteral("cannot open the line") : error);
    }
    openChanged.notify_all();
    if (!opened)
        return;
    Poller poller(api, *line, settings, events, writes, capture);
    poller.run(stop);
}

} // namespace host
