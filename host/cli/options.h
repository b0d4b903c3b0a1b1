// Command line of qx768-poll: one table of options, from which the parser
// (QCommandLineParser: --opt value, --opt=value, -b9600) and --help are made.
#ifndef QX768_HOST_OPTIONS_H
#define QX768_HOST_OPTIONS_H

#include "line/line_settings.h"
#include "cli/variables.h"
#include "cli/http_options.h"
#include "cli/northbound_options.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace host {

// Exit statuses.
enum ExitStatus {
    ExitOk = 0,
    ExitNoAnswer = 1,    // the PLC never answered
    ExitBadOptions = 2,  // bad command line
    ExitTagFile = 3,     // tag file unreadable or a bad line in it
    ExitLine = 4,        // device cannot be opened, TCP peer cannot be reached, simulator did not start
    ExitDriver = 5,      // driver library missing or lacking an export
    ExitFailures = 6,    // a write did not reach the PLC, or (--once) a value could not be read
    ExitCsvRowsLost = 7, // rows of the --csv log could not be written (a full disk, a reader that stopped)
    ExitCaptureLost = 8, // records of the --capture could not be written
    ExitOutputLost = 9,  // standard output or standard error took no more, or could not be written
};

struct WriteOption {
    int area = 0;
    int address = 1;
    int station = -1; // as typed; -1: the default station (-a)
    QStringList values;
    QString typed;    // the address as typed ("hr:101@2"), for messages
    quint16 bitMask = 0; // hr:101.3: the bits written inside the register; 0: whole values
};

struct PollOptions {
    int station = 1;
    QList<int> stations; // -a as given, the first being `station`; empty: -a 1
    int retries = 3;
    int demoteAfter = 2;     // give-ups in a row that demote a station (0: never)
    int demoteMaxMs = 30000; // the longest back-off of a demoted station
    int block = 100;
    bool recordFraming = false;
    bool exact = false; // every variable read exactly as typed, past the driver's blocks
    bool multiStation = false;
    bool imageOnly = false;
    // --write-function: the function of every write of coils (5 or 15) and
    // of registers (6 or 16); 0: chosen by the write.
    int writeFunctionCoils = 0, writeFunctionRegisters = 0;
    int tag = 1;
    QStringList tagFiles;
    QList<Variable> variables;
    QList<WriteOption> writes;
    QList<Variable> readOnce;
    bool simulate = false;
    bool listen = false; // --listen: the line is another master's, read and never written
    LineSettings line;
    QString driverPath;
    QString simPath;
    QStringList simArguments;
    bool simVerbose = false;
    bool once = false;
    int intervalMs = 1000;
    bool json = false;
    bool trace = false;
    bool plan = false;
    bool interactive = false;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool zeroBased = false;   // -0: Modbus references 0-based
    QString modbusTable;      // -t, -r, -c as typed
    QString modbusReference;
    QString modbusCount;
    bool highWordFirst = false; // -B: mbpoll's int and float high word first
    QString mode;               // -m rtu|tcp: how the DEVICE | HOST argument is taken
    int tcpPort = 0;            // -p: the Modbus TCP port (0: as given, else 502)
    bool tcpPortGiven = false;  // HOST:PORT named the port
    QStringList writeValues;    // arguments after the device: values to write at -t -r
    QString csvPath;
    QString capturePath;   // --capture
    quint64 captureMax = 0; // --capture-max in bytes; 0: one file
    int transports = 0; // line options given: --device, --tcp, --simulate
    QStringList notes;  // said on standard error before polling
    // Finding a device (session/discovery.h): a mode of its own instead of
    // polling, at -a (--scan: at each station of its range).
    enum class Discovery { None, Scan, ScanSerial, ReportId, Identify, Probe };
    Discovery discovery = Discovery::None;
    int scanFirst = 1, scanLast = 247;
    bool probeWrites = false;
    bool timeoutGiven = false; // -o or --timeout named the response timeout
    int polls = 0;             // -C: full scans, then exit (0: until stopped)
    HttpOptions http;   // --http and its companions
    NorthboundOptions north; // --mqtt..., --influx...
};

// False with a one-line message (and ExitBadOptions or ExitTagFile in `status`).
bool parsePollOptions(const QStringList &arguments, PollOptions &options, QString &error, int &status);
QString pollUsage();
// "--scan", "--probe", ... for messages.
QString discoveryName(PollOptions::Discovery mode);
// Refuses reads of station 0 on a serial line; turns on the several-stations mode when a
// variable or write names a station other than -a (with a note).
bool checkStations(PollOptions &options, QString &error);
// Through Modbus TCP, puts the driver's stand-in for unit 0 where unit 0 is
// named and in `line.unitZeroStation` (unit_zero.h); false when no station is
// free for it.
bool standInForUnitZero(PollOptions &options, QString &error);
// area:address[@station]=value[,value...] or table:reference[@station]=...,
// the reference 0-based with zeroBased.
bool parseWriteOption(const QString &option, bool zeroBased, WriteOption &write, QString &error);

} // namespace host

#endif
