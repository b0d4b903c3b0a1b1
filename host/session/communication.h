// The communication thread: it opens the line and runs the poller on it, so
// that the line and the ComCommunication / DataCom loop live on this one
// thread, while the main thread shows the values (display.h). The threads
// are QThreads (the line's Qt devices need one); what they share is guarded
// by the standard mutex and condition variable of PollEvents.
#ifndef QX768_HOST_COMMUNICATION_H
#define QX768_HOST_COMMUNICATION_H

#include "session/poller.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace host {

class CommunicationThread {
public:
    // `capture` (null for none) becomes the line's tap.
    CommunicationThread(DriverApi &api, const LineSettings &line, const PollSettings &settings, PollEvents &events,
                        WriteFeeder *writes, std::atomic<bool> &stop, CaptureTap *capture = nullptr);
    // Stops the poller and waits for the thread.
    ~CommunicationThread();
    // Starts the thread; false, with a message, when the line cannot be opened.
    bool start(QString &error);

private:
    void run();

    DriverApi &api;
    WriteFeeder *writes;
    CaptureTap *capture;
    LineSettings lineSettings;
    PollSettings settings;
    PollEvents &events;
    std::atomic<bool> &stop;
    std::unique_ptr<QThread> thread;
    std::mutex openMutex;
    std::condition_variable openChanged;
    bool openDone = false;
    QString openError;
};

} // namespace host

#endif
