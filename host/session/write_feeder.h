// Writes to the PLC with flow control. The driver's write queue holds 255
// requests and drops what comes beyond; it also replaces a queued write to
// the same block in place, and purges queued writes after a give-up. So the
// host keeps the writes in its own queue, in order, and hands them to the
// driver one request at a time (one SetRegisterData call for each) on the
// communication thread, only while there is room and no queued request of
// the same block waits; it follows each request until the driver reports it
// done or given up, and tells the user of every write that did not reach
// the PLC.
#ifndef QX768_HOST_WRITE_FEEDER_H
#define QX768_HOST_WRITE_FEEDER_H

#include "session/driver_api.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <mutex>

// One write request: one bit, or a run of words that one frame carries.
struct WritePiece {
    int station = 0;
    int area = 0;
    int address = 1; // one-based
    int length = 1;  // bits or words
    QByteArray data; // the driver's bytes
    QString label;   // the write as the user typed it
    int id = 0;      // sourceId
};

class WriteFeeder {
public:
    static constexpr int kDriverQueueLimit = 255;

    explicit WriteFeeder(bool severalStations) : multiStation(severalStations) {}

    // Any thread: the pieces of one write, to go out after those queued before.
    void add(const std::deque<WritePiece> &pieces);
    // Communication thread, before ComCommunication: hands over what may go.
    void feed(DriverApi &api);
    // Communication thread, after DataCom: the write in progress ended.
    void writeEnded(bool good, const QString &why);
    // Communication thread, after DataCom: a request of `station` was given
    // up, and the driver purged the writes it still held (those of the
    // station with several stations, all of them with one).
    void purged(int station, const QString &why);
    // Nothing waits here or in the driver.
    bool idle();
    // Writes that did not reach the PLC so far.
    int lost();
    // At the end: the writes never sent are reported as such.
    void abandon();

private:
    void report(const WritePiece &piece, const QString &why);

    const bool multiStation;
    std::mutex mutex;
    std::deque<WritePiece> waiting;  // not handed to the driver yet
    std::deque<WritePiece> inDriver; // the driver's write queue, in its order
    int lostCount = 0;
};

#endif
