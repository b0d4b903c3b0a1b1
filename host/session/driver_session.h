// The driver as qx768-poll uses it: the library loaded, its ComInfo settings
// made from the options, the cyclic read list built from the variables, and
// the calls that queue writes and once-reads and read values back.
#ifndef QX768_HOST_DRIVER_SESSION_H
#define QX768_HOST_DRIVER_SESSION_H

#include "session/driver_api.h"
#include "session/exact_reads.h"
#include "cli/options.h"
#include "session/planned_block.h"
#include "session/write_feeder.h"

#include <deque>
#include <memory>

#include <QList>
#include <QSet>
#include <QStringList>

namespace host {

// The sourceKind of the host's once-reads (its writes: write_feeder.h).
constexpr int kReadOnceSourceKind = 2;

class DriverSession {
public:
    explicit DriverSession(PollOptions &options);

    // Loads the library (--driver, else the default places); false with a message.
    bool load(QString &error);
    // Hands the settings record to the driver; --block is capped here first.
    void configure();
    // The block length the driver is given (its maxBlockLength): --block, or
    // at --block 125 on a Modbus line 250, so that a bit block carries the
    // 2,000 bits of one read while the driver keeps word blocks at the 125
    // registers of one read. The host's own merging and exact reads cut by it.
    int blockLength() const;
    // The stations the session talks to.
    QSet<int> stations() const;
    // The station a variable or write uses: its own, or -a.
    int stationOf(int station) const { return station >= 0 ? station : options.station; }

    // Where each variable lies, in the order of the options' variables;
    // with --exact all of them are read exactly as typed (exact_reads.h).
    ExactReads exactReads() const;
    // The variables as the driver's cyclic list is built from, made at each
    // call: the list is needed only while the driver rebuilds its own, and
    // kept it would cost some 80 bytes a variable for the whole run.
    QList<ReadVarInfo> variables() const;
    // Builds the cyclic read list from the variables that are not read
    // exactly; returns its blocks.
    int buildCyclicList(const ExactReads &exact);
    // The blocks of one scan, as the driver builds them, without a line,
    // then the exact reads.
    QList<PlannedBlock> planScan(const ExactReads &exact);
    // Checks one write and makes it the driver's bytes, in the format of the
    // variable at its address: false, with a message, for values not of that
    // format, an area that cannot be written, an address beyond the area, or
    // a station that is not polled. In the image-only mode it is written into
    // the image at once and `write` is left empty (no elements).
    bool makeWrite(const WriteOption &option, int id, HostWrite &write, QString &error);
    // The writes to the PLC go through this feeder (null: image only).
    WriteFeeder *writeFeeder() { return feeder.get(); }
    // Queues the read-once variable with AddListOnceReadVar.
    void queueReadOnce(const Variable &variable, int id);
    // The variable's values from the register image, formatted.
    QStringList readValues(const Variable &variable, int station);
    // The same values as the driver's bytes.
    QByteArray readBytes(const Variable &variable, int station);

    DriverApi &api() { return driver; }
    // The settings record the driver was handed (it reads them at each call).
    ComInfo *comInfo() { return &settings; }

private:
    ReadVarInfo readVarInfo(const Variable &variable) const;
    ValueFormat formatFor(int area, int address, int station) const;

    PollOptions &options;
    DriverApi driver;
    ComInfo settings{};
    std::unique_ptr<WriteFeeder> feeder;
};

} // namespace host

#endif
