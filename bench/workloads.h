// Workloads driven through the driver's exports, shared by the benchmarks
// (timing) and by the instruction-count program run under callgrind.
#ifndef QX768_BENCH_WORKLOADS_H
#define QX768_BENCH_WORKLOADS_H

#include "driver_instance.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

// The Modbus RTU reply to a read request (function 1 to 4) with a fixed data
// pattern and its CRC: what a PLC on the line would send back.
QByteArray rtuReadReply(const QByteArray &request);

// A host's exchange loop with the replies taken from memory: one cyclic read
// of `words` holding registers of station 1, in the one-station image
// (`multiStation` 0) or the several-stations one (1).
class ExchangeLoop {
public:
    ExchangeLoop(DriverInstance &driver, int words, int multiStation);
    ExchangeLoop(const ExchangeLoop &) = delete;
    ExchangeLoop &operator=(const ExchangeLoop &) = delete;
    // Re-applies this loop's settings and list (instances may be shared).
    void activate();
    // One ComCommunication and its DataCom; the result code.
    int exchange()
    {
        PendingFrame *frame = api.ComCommunication();
        if (frame == nullptr)
            return -1;
        return api.DataCom(&reply, reply.size())->resultCode;
    }
    bool ready() const { return !reply.isEmpty(); }

private:
    DriverInstance &api;
    ComInfo info{};
    QList<ReadVarInfo> vars;
    QByteArray reply;
};

// Settings of the several-stations image, image-only writes.
ComInfo severalStationsSettings();

// `n` one-word variables of the several-stations mode, every word of area 7
// (8,192) of station 1, then of station 2, and so on: one block each.
QList<ReadVarInfo> oneWordVariables(int n);

// A host's exchange loop over a cyclic list of many blocks (the variables of
// oneWordVariables in the several-stations mode), each reply made from its
// request as a PLC would; making it is the host's part, outside the driver.
class RotationLoop {
public:
    // The host keeps `vars` (the driver shares their texts).
    RotationLoop(DriverInstance &driver, const QList<ReadVarInfo> &vars);
    RotationLoop(const RotationLoop &) = delete;
    RotationLoop &operator=(const RotationLoop &) = delete;
    // One ComCommunication, the reply and its DataCom; the result code.
    int exchange()
    {
        PendingFrame *frame = api.ComCommunication();
        if (frame == nullptr)
            return -1;
        reply = rtuReadReply(frame->bytes.left(frame->sendLength));
        return api.DataCom(&reply, reply.size())->resultCode;
    }
    int blocks() const { return built; }

private:
    DriverInstance &api;
    ComInfo info{};
    QByteArray reply;
    int built = 0;
};

// One place in the several-stations image that the image benchmarks read.
struct ImageSpot {
    int areaType;
    int station;
    QString addressText;
};

// Fills the several-stations image of `driver` (already given `info`) with
// `entries` words, 100 a (station, area) pair, over up to 200 stations and
// the five word areas; returns the pairs' starts.
std::vector<ImageSpot> fillImage(DriverInstance &driver, int entries);

// Variables spread over all areas, stations and addresses, in no order; the
// rebuild benchmarks of both kinds use this set.
QList<ReadVarInfo> rebuildVariables(int n);

// Settings for rebuilding one station's cyclic list.
ComInfo oneStationSettings();

#endif
