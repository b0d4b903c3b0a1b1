/*
 * Opens the line and polls it on a thread of its own, while start() blocks only until the open has
 * succeeded or failed. The stop flag is shared with whoever made the object.
 */
#include "communication.h"

CommunicationThread::CommunicationThread(DriverApi &a, ComInfo &i, const LineSettings &l, const PollSettings &s,
                                         PollEvents &e, std::atomic<bool> &st)
    : api(a), info(i), lineSettings(l), settings(s), events(e), stop(st)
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
    Line line(lineSettings);
    QString error;
    const bool opened = line.open(error);
    {
        std::lock_guard<std::mutex> lock(openMutex);
        openDone = true;
        // An open that fails without a message still gets one, since start() takes an empty error
        // for success.
        openError = opened ? QString() : (error.isEmpty() ? QStringLiteral("cannot open the line") : error);
    }
    openChanged.notify_all();
    if (!opened)
        return;
    Poller poller(api, info, line, settings, events);
    poller.run(stop);
}
