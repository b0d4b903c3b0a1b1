// Finding a device: the modes that run instead of polling (--scan,
// --scan-serial, --report-id, --identify, --probe). They talk to the line
// through the host's Transport with frames built and judged as the exact
// reads are (discovery_frames.h), without the driver: one request at a
// time, no retries, no late guard.
#ifndef QX768_HOST_DISCOVERY_H
#define QX768_HOST_DISCOVERY_H

#include "cli/options.h"
#include "line/transport.h"
#include "session/discovery_frames.h"
#include "session/exact_reads.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace host {

// The timeout of a scan's read unless -o or --timeout gives one.
constexpr int kScanTimeoutMs = 100;
// The settings --scan-serial tries.
const QList<int> &serialBauds();
struct Framing {
    char parity;
    int stopBits;
};
const QList<Framing> &serialFramings();

// One request and its reply, with what was judged of it.
struct Exchange {
    QByteArray sent, reply;
    Verdict verdict;
};
// Sends a frame and reads its reply of `replyLength` bytes at most.
using Asker = std::function<QByteArray(const QByteArray &frame, int replyLength)>;

struct ScanRow {
    int station = 0;
    Verdict verdict;
    QByteArray values; // as judgeModbusRead gives them
};
struct ScanReport {
    ModbusRead read; // station 0: each of the range
    int first = 1, last = 247, timeoutMs = 0;
    QList<ScanRow> rows;
    qint64 elapsedMs = 0;
};
ScanReport scanStations(const Asker &ask, const ModbusRead &read, int first, int last);

struct SerialTrial {
    int baud = 0;
    Framing framing{'E', 1};
    Verdict verdict;
    QByteArray values;
};
struct SerialReport {
    QString device;
    ModbusRead read;
    QList<SerialTrial> trials;
    qint64 elapsedMs = 0;
};

struct ReportIdResult {
    int station = 0;
    Verdict verdict;
    ServerId id;
};
ReportIdResult reportServerId(const Asker &ask, int station);

struct IdentifyResult {
    int station = 0;
    Verdict verdict; // of the last request
    int conformity = 0;
    QList<QPair<int, QByteArray>> objects;
    int requests = 0;
    bool cut = false; // the device kept saying "more follows": stopped at the bound
};
// The regular objects (code 2), following "more follows"; then the
// extended ones (code 3, from 0x80) when the conformity level has them.
IdentifyResult identifyDevice(const Asker &ask, int station);

struct ProbeRow {
    int function = 0;
    enum Answer { Yes, No, NoReply, Bad, NotProbed } answer = NotProbed;
    Verdict verdict;                  // of the request that decided it
    QList<QPair<int, int>> ranges;    // reads: first and last address answered
    QString note;
};
struct ProbeReport {
    int station = 0;
    bool writes = false;
    QList<ProbeRow> rows;
    int requests = 0;
};
// The most reads for one end of a range: doubling steps, then bisection,
// over 65536 addresses.
constexpr int kReadsPerRangeEnd = 34;
// `seeds`: addresses per read function (1 to 4) to look for a range from,
// besides address 0.
ProbeReport probeStation(const Asker &ask, int station, const QMap<int, QList<int>> &seeds, bool writes);

// The read of --scan and --scan-serial: the one variable given, else
// holding register 1.
ModbusRead discoveryRead(const PollOptions &options, int station);

// Runs the mode of `options`; the exit status.
int runDiscovery(const PollOptions &options);

} // namespace host

#endif
