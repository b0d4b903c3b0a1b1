#include "cli/options.h"

#include "line/unit_zero.h"

#include "address/areas.h"

#include "cli/durations.h"
#include "address/modbus_address.h"
#include "line/com_port.h"
#include "line/modbus_tcp.h"
#include "line/unit_zero.h"
#include "protocol/functions.h"
#include "protocol/stations.h"

#include "capture/capture_size.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QProcessEnvironment>

#include <functional>
#include <vector>

namespace host {

namespace {

#ifdef Q_OS_WIN
constexpr const char *kSimulateHelp = "start qx768-sim.exe on RTU over TCP (127.0.0.1) and poll it";
constexpr const char *kDriverHelp = "driver library (default: ostrel_qx768.dll beside the program, else in its runtime folder)";
#else
constexpr const char *kSimulateHelp = "start qx768-sim on a pseudo-terminal and poll it";
constexpr const char *kDriverHelp = "driver library (default: libostrel_qx768.so beside qx768-poll)";
#endif

// Applies one value of an option (empty for a flag); false with a message.
using Apply = std::function<bool(PollOptions &, const QString &, QString &)>;

// One option, used in three places: splitArguments() registers it with Qt's parser,
// applyTableOptions() runs its apply, and pollUsage() prints it. A row without a valueName is a
// flag, and the word after it on the command line is not taken as its value.
struct OptionRow {
    const char *section;   // heading in --help; a new one starts a group
    QStringList names;     // short and long names, without dashes
    const char *valueName; // null for a flag
    // pollUsage() wraps this text anew and reads the line breaks in it as spaces, so they do not
    // decide where the printed help breaks.
    const char *help;      // one or more lines
    // Called once for each value given; false stops the parse with the message it left.
    Apply apply;
};

// field returns a reference to the member, so one lambda body serves any bool of PollOptions,
// nested ones too. Nothing here sets a flag back to false.
template <typename Field> Apply flag(Field field)
{
    return [field](PollOptions &o, const QString &, QString &) {
        field(o) = true;
        return true;
    };
}

// The text is stored unchecked. Where it has to be valid a later step looks at it, as
// parseModbusTableOptions() does for -t, -r and -c. Of a repeated option the last value stays.
template <typename Field> Apply text(Field field)
{
    return [field](PollOptions &o, const QString &value, QString &) {
        field(o) = value;
        return true;
    };
}

// Reads a decimal number from low to high, both ends included. out is written just on success, so
// a refused value leaves the default in place.
bool toNumber(const QString &option, const QString &value, int low, int high, int &out, QString &error)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < low || v > high) {
        error = QStringLiteral("%1: '%2' is not a number from %3 to %4").arg(option, value).arg(low).arg(high);
        return false;
    }
    out = v;
    return true;
}

// The lambda copies the option pointer and not the text, which is why option has to be a string
// literal that lives as long as the table. field has to give an int, since toNumber() writes
// through it.
template <typename Field> Apply number(const char *option, Field field, int low, int high)
{
    return [=](PollOptions &o, const QString &value, QString &error) {
        return toNumber(QLatin1String(option), value, low, high, field(o), error);
    };
}

// A time: milliseconds, or with its unit (500ms, 0.5s).
template <typename Field> Apply duration(const char *option, Field field, int low, int high)
{
    // The limits are in milliseconds whatever unit is typed: with --rts-before, 1s gives 1000 and
    // passes, 2s gives 2000 and is refused.
    return [=](PollOptions &o, const QString &value, QString &error) {
        return parseMilliseconds(QLatin1String(option), value, low, high, field(o), error);
    };
}

// A time whose bare number is seconds, as mbpoll's -o.
template <typename Field> Apply seconds(const char *option, Field field, int low, int high)
{
    // low and high stay in milliseconds here too: -o 1 gives 1000 and -o 0.5 gives 500, both
    // inside 1 to 600000.
    return [=](PollOptions &o, const QString &value, QString &error) {
        return parseSeconds(QLatin1String(option), value, low, high, field(o), error);
    };
}

// A fault of the simulator: checked here, passed on to qx768-sim under its own name.
Apply simProbability(const char *option)
{
    return [option](PollOptions &o, const QString &value, QString &error) {
        bool ok = false;
        const double p = value.toDouble(&ok);
        if (!ok || p < 0 || p > 1) {
            error = QStringLiteral("%1: '%2' is not a probability from 0 to 1").arg(QLatin1String(option), value);
            return false;
        }
        // mid(6) cuts "--sim-", so --sim-drop 0.1 is passed on as --drop 0.1. The value goes on as
        // typed, unlike in simDuration().
        o.simArguments << QStringLiteral("--") + QLatin1String(option).mid(6) << value;
        return true;
    };
}

Apply simDuration(const char *option, int high)
{
    return [option, high](PollOptions &o, const QString &value, QString &error) {
        int v = 0;
        if (!parseMilliseconds(QLatin1String(option), value, 0, high, v, error))
            return false;
        // The simulator gets plain milliseconds, whatever the unit typed: --sim-delay 0.5s becomes
        // --delay 500.
        o.simArguments << QStringLiteral("--") + QLatin1String(option).mid(6) << QString::number(v);
        return true;
    };
}

Apply simNumber(const char *option, int high)
{
    return [option, high](PollOptions &o, const QString &value, QString &error) {
        int v = 0;
        if (!toNumber(QLatin1String(option), value, 0, high, v, error))
            return false;
        // The number is written anew from the int, so a form such as +5 reaches the simulator as
        // 5.
        o.simArguments << QStringLiteral("--") + QLatin1String(option).mid(6) << QString::number(v);
        return true;
    };
}

// The response timeout, noted as given: finding a device has shorter
// defaults of its own.
Apply given(Apply apply)
{
    return [apply](PollOptions &o, const QString &value, QString &error) {
        // -o and --timeout share one member and both come through here. Rows run in table order,
        // so with both given --timeout decides, wherever it stands on the command line.
        o.timeoutGiven = true;
        return apply(o, value, error);
    };
}

// One mode of finding a device; a second is refused when the modes are checked.
Apply discovery(PollOptions::Discovery mode)
{
    return [mode](PollOptions &o, const QString &, QString &error) {
        // The same mode twice is accepted; a different one is refused, since discovery holds a
        // single mode and the later would replace the earlier.
        if (o.discovery != PollOptions::Discovery::None && o.discovery != mode) {
            error = QStringLiteral("choose one of --scan, --scan-serial, --report-id, --identify and --probe");
            return false;
        }
        o.discovery = mode;
        return true;
    };
}

// --scan's FIRST-LAST (or one station); empty: 1-247.
bool parseScanRange(PollOptions &o, const QString &value, QString &error)
{
    o.discovery = PollOptions::Discovery::Scan;
    // withScanRange() turns a bare --scan into one with an empty value; scanFirst and scanLast
    // then keep their defaults.
    if (value.isEmpty())
        return true;
    // One number gives a list of one, whose first and last are the same: 5 means stations 5 to 5.
    // A leading dash fails below by an empty end, and 1-2-3 by its third part.
    const QStringList ends = value.split(QLatin1Char('-'));
    bool ok1 = false, ok2 = false;
    const int first = ends.first().toInt(&ok1);
    const int last = ends.last().toInt(&ok2);
    // The upper limit here is the one for unit ids. The smaller one of a serial line is checked in
    // checkDiscovery(), once it is known which line is used.
    if (ends.size() > 2 || !ok1 || !ok2 || first < qx768::kFirstStation || last > qx768::kLastStation || last < first) {
        error = QStringLiteral("--scan: '%1' is not FIRST-LAST, stations from %2 to %3")
                    .arg(value)
                    .arg(qx768::kFirstStation)
                    .arg(qx768::kLastStation);
        return false;
    }
    o.scanFirst = first;
    o.scanLast = last;
    return true;
}

// Takes a word or its first letter in either case. parity becomes N, E or O, and is left alone
// when the text is none of these.
bool parseParity(const QString &value, char &parity)
{
    const QString t = value.toLower();
    if (t == QLatin1String("none") || t == QLatin1String("n"))
        parity = 'N';
    else if (t == QLatin1String("even") || t == QLatin1String("e"))
        parity = 'E';
    else if (t == QLatin1String("odd") || t == QLatin1String("o"))
        parity = 'O';
    else
        return false;
    return true;
}

// Tells parseModbusTcp() which part was wrong, so that it can name the port range; parseTcp() uses
// one message for both.
enum class EndpointError { None, BadPort, NoHost };

// HOST:PORT or [IPv6]:PORT; with a default port (not 0) also HOST or [IPv6]
// alone. Unbracketed, a host with more than one colon is an IPv6 address:
// with a default port it is the whole value, without one its port follows
// the last colon.
EndpointError parseEndpoint(const QString &value, int defaultPort, QString &host, int &port, bool *given = nullptr)
{
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    const bool bracketed = value.startsWith(QLatin1Char('['));
    const int close = bracketed ? value.indexOf(QLatin1Char(']')) : -1;
    // With a default port, gw:1502 has a single colon and gives port 1502, while ::1 has two and
    // is a host alone. [::1] has its last colon at index 2, before the bracket at 4, so no port is
    // given; in [::1]:502 the colon at 5 comes after the bracket.
    const bool portGiven = bracketed ? colon > close
                                     : colon >= 0 && (defaultPort == 0 || value.indexOf(QLatin1Char(':')) == colon);
    if (given != nullptr)
        *given = portGiven;
    if (bracketed) {
        // Empty brackets, or ones that are never closed, leave the host empty, which ends as
        // NoHost unless the port is refused first.
        host = close > 1 ? value.mid(1, close - 1) : QString();
        // After the closing bracket there may be nothing or a colon; a text such as [::1]x is
        // refused by clearing the host.
        if (close > 1 && close + 1 < value.size() && value.at(close + 1) != QLatin1Char(':'))
            host.clear();
    } else {
        host = portGiven ? value.left(colon) : value;
    }
    port = defaultPort;
    if (portGiven) {
        bool ok = false;
        port = value.mid(colon + 1).toInt(&ok);
        // The port is judged before the host, so when both are wrong BadPort is returned.
        if (!ok || port < 1 || port > 65535)
            return EndpointError::BadPort;
    } else if (defaultPort == 0) {
        // A default of 0 means that the port must be typed, and none was.
        return EndpointError::BadPort;
    }
    return host.isEmpty() ? EndpointError::NoHost : EndpointError::None;
}

// Passing 0 as the default makes the port required. The host is written into line even when false
// is returned, while tcpPort changes on success alone.
bool parseTcp(const QString &value, LineSettings &line, QString &error)
{
    int port = 0;
    if (parseEndpoint(value, 0, line.tcpHost, port) != EndpointError::None) {
        error = QStringLiteral("--tcp %1: expected HOST:PORT").arg(value);
        return false;
    }
    // parseEndpoint() has kept the port within 1 to 65535, so it fits 16 bits.
    line.tcpPort = static_cast<quint16>(port);
    return true;
}

// A device path (it has a slash), or on Windows a COM port (com_port.h).
bool namesSerialDevice(const QString &text)
{
#ifdef Q_OS_WIN
    // A Windows port name has no slash, so it is looked for first; a text with a slash still
    // counts as a device below.
    if (!com_port::name(text).isEmpty())
        return true;
#endif
    // The slash is all that tells the two apart here: /dev/ttyUSB0 is a device, gw:502 is a host.
    // Nothing is opened or looked up.
    return text.contains(QLatin1Char('/'));
}

// HOST[:PORT] of a Modbus TCP gateway, port 502 unless given.
bool parseModbusTcp(const QString &value, LineSettings &line, QString &error, bool *portGiven = nullptr)
{
    int port = 0;
    // portGiven tells a typed port from the default. checkLineChoice() needs that to let -p
    // replace the default but not contradict a typed port.
    switch (parseEndpoint(value, modbus_tcp::kDefaultPort, line.tcpHost, port, portGiven)) {
    case EndpointError::BadPort:
        error = QStringLiteral("--modbus-tcp %1: expected HOST[:PORT], the port 1 to 65535").arg(value);
        return false;
    case EndpointError::NoHost:
        error = QStringLiteral("--modbus-tcp %1: expected HOST[:PORT]").arg(value);
        return false;
    case EndpointError::None:
        break;
    }
    line.tcpPort = static_cast<quint16>(port);
    // Later checks turn on this flag: which stations are allowed, whether station 0 can be read,
    // and whether --record-framing and --echo are refused.
    line.modbusTcp = true;
    return true;
}

// -a N or -a N,N,...: the first is the station of everything that names
// none; several poll each variable at each station.
bool parseStations(const QString &value, PollOptions &o, QString &error)
{
    // Stations are kept in the order typed, without doubles: 1,3:5,4 gives 1, 3, 4, 5.
    QList<int> stations;
    for (const QString &part : value.split(QLatin1Char(','))) {
        // N, or a range N:M as mbpoll takes it.
        const QStringList ends = part.split(QLatin1Char(':'));
        int low = 0, high = 0;
        // A part without a colon is its own first and last element, so N goes through the same
        // code as N:N. Station 0 is allowed here; checkStations() refuses to read from it on a
        // serial line.
        if (ends.size() > 2 ||
            !toNumber(QStringLiteral("--station"), ends.first().trimmed(), qx768::kBroadcastStation,
                      qx768::kLastStation, low, error) ||
            !toNumber(QStringLiteral("--station"), ends.last().trimmed(), qx768::kBroadcastStation,
                      qx768::kLastStation, high, error))
            return false;
        if (high < low) {
            error = QStringLiteral("--station: '%1' is not a range from low to high").arg(part);
            return false;
        }
        for (int station = low; station <= high; ++station)
            if (!stations.contains(station))
                stations << station;
    }
    // split() gives at least one part and each accepted part adds a station or repeats one, so the
    // list is not empty. The default is the first one typed, not the lowest: 3,1 gives 3.
    o.station = stations.first();
    o.stations = stations;
    return true;
}

// --write-function F[,F]: at most one function for coils (5, 15) and one
// for registers (6, 16).
bool parseWriteFunctions(const QString &value, PollOptions &o, QString &error)
{
    for (const QString &part : value.split(QLatin1Char(','))) {
        bool ok = false;
        const int f = part.trimmed().toInt(&ok);
        const bool coils = f == qx768::kFunctionWriteSingleCoil || f == qx768::kFunctionWriteMultipleCoils;
        const bool registers =
            f == qx768::kFunctionWriteSingleRegister || f == qx768::kFunctionWriteMultipleRegisters;
        if (!ok || (!coils && !registers)) {
            error = QStringLiteral("--write-function: '%1' is not 5 or 15 (coils), 6 or 16 (registers)").arg(part);
            return false;
        }
        // slot is the member for the kind of f, and 0 in it means none chosen yet. 5,6 fills both
        // members, 5,5 is accepted and 5,15 refused. The members outlive this call, so 5 in one
        // --write-function and 15 in a second one clash as well.
        int &slot = coils ? o.writeFunctionCoils : o.writeFunctionRegisters;
        if (slot != 0 && slot != f) {
            error = QStringLiteral("--write-function: %1 and %2 both for %3: one function each for coils and registers")
                        .arg(slot)
                        .arg(f)
                        .arg(coils ? QStringLiteral("coils") : QStringLiteral("registers"));
            return false;
        }
        slot = f;
    }
    return true;
}

// The member of PollOptions an option sets.
#define FIELD(member) [](PollOptions &o) -> auto & { return o.member; }

// Every option of qx768-poll, in the order of --help.
const std::vector<OptionRow> &optionTable()
{
    // Built at the first call and then kept. The order of the rows matters beyond the help:
    // applyTableOptions() applies them in it, pairing each row with the parser's option of the
    // same index. A new row is parsed and shown without a change elsewhere.
    static const std::vector<OptionRow> table = {
        {"Line (needed: DEVICE | HOST, --device, --tcp, --modbus-tcp or --simulate)", {QStringLiteral("device")}, "PATH", "serial port",
         [](PollOptions &o, const QString &v, QString &) {
             o.line.device = v;
             // Counts each naming of a line, here and in the other line options. checkLineChoice()
             // refuses more than one, so --device given twice is refused too, even with the same
             // path.
             ++o.transports;
             return true;
         }},
        {nullptr, {QStringLiteral("b"), QStringLiteral("baud")}, "N", "baud rate (default 19200)",
         number("--baud", FIELD(line.baud), 300, 4000000)},
        {nullptr, {QStringLiteral("P"), QStringLiteral("parity")}, "P", "none, even or odd (default even)",
         [](PollOptions &o, const QString &v, QString &error) {
             if (parseParity(v, o.line.parity))
                 return true;
             error = QStringLiteral("--parity: '%1' is not none, even or odd").arg(v);
             return false;
         }},
        {nullptr, {QStringLiteral("d"), QStringLiteral("data-bits")}, "N", "7 or 8 (default 8)",
         number("--data-bits", FIELD(line.dataBits), 7, 8)},
        {nullptr, {QStringLiteral("s"), QStringLiteral("stop-bits")}, "N", "1 or 2 (default 1)",
         number("--stop-bits", FIELD(line.stopBits), 1, 2)},
        {nullptr, {QStringLiteral("rs485")}, nullptr, "switch the port into the kernel's RS-485 mode",
         flag(FIELD(line.rs485))},
        {nullptr, {QStringLiteral("rts-before")}, "MS", "RS-485: RTS delay before sending (default 0 ms)",
         duration("--rts-before", FIELD(line.rtsBeforeMs), 0, 1000)},
        {nullptr, {QStringLiteral("rts-after")}, "MS", "RS-485: RTS delay after sending (default 0 ms)",
         duration("--rts-after", FIELD(line.rtsAfterMs), 0, 1000)},
        {nullptr, {QStringLiteral("echo")}, nullptr, "discard the local echo of each sent frame (two-wire lines)",
         flag(FIELD(line.echo))},
        {nullptr, {QStringLiteral("tcp")}, "HOST:PORT", "RTU frames over TCP (a serial device server)",
         [](PollOptions &o, const QString &v, QString &error) {
             ++o.transports;
             return parseTcp(v, o.line, error);
         }},
        {nullptr, {QStringLiteral("modbus-tcp")}, "HOST[:PORT]",
         "a Modbus TCP gateway (port 502 unless given): each RTU frame\n"
         "goes out as a Modbus TCP request to unit id = station",
         [](PollOptions &o, const QString &v, QString &error) {
             ++o.transports;
             return parseModbusTcp(v, o.line, error, &o.tcpPortGiven);
         }},
        {nullptr, {QStringLiteral("simulate")}, nullptr, kSimulateHelp,
         [](PollOptions &o, const QString &, QString &) {
             o.simulate = true;
             // The simulator counts as a line of its own, so it cannot be combined with a real
             // one.
             ++o.transports;
             return true;
         }},
        {nullptr, {QStringLiteral("listen")}, "DEVICE|HOST:PORT",
         "listen to a line another master drives, sending nothing: each\n"
         "request and reply as --trace shows them, with the values of the\n"
         "variables in force (or --json, --capture), until Ctrl-C; HOST:PORT\n"
         "a serial device server that carries the line's RTU bytes",
         [](PollOptions &o, const QString &v, QString &error) {
             // Listening fills the same line members as --device and --tcp; this flag is what
             // makes checkListen() refuse writes and the other options that do not go with it.
             o.listen = true;
             ++o.transports;
             if (namesSerialDevice(v)) {
                 o.line.device = v;
                 return true;
             }
             if (parseTcp(v, o.line, error))
                 return true;
             // parseTcp() has left a message about --tcp; it is replaced by one that names the
             // option typed.
             error = QStringLiteral("--listen %1: expected a serial device (a path) or HOST:PORT").arg(v);
             return false;
         }},
        {nullptr, {QStringLiteral("sim")}, "PATH", "the simulator to start (default: beside qx768-poll)",
         text(FIELD(simPath))},
        {nullptr, {QStringLiteral("sim-drop")}, "P", "simulator fault: drop a request (see qx768-sim --help)",
         simProbability("--sim-drop")},
        {nullptr, {QStringLiteral("sim-corrupt")}, "P", "simulator fault: corrupt a reply", simProbability("--sim-corrupt")},
        {nullptr, {QStringLiteral("sim-truncate")}, "P", "simulator fault: truncate a reply",
         simProbability("--sim-truncate")},
        {nullptr, {QStringLiteral("sim-garbage")}, "P", "simulator fault: garbage after a reply",
         simProbability("--sim-garbage")},
        {nullptr, {QStringLiteral("sim-delay")}, "MS", "simulator fault: delay every reply", simDuration("--sim-delay", 60000)},
        {nullptr, {QStringLiteral("sim-seed")}, "N", "seed of the simulator's faults", simNumber("--sim-seed", 2147483647)},
        {nullptr, {QStringLiteral("sim-memory")}, "FILE", "the simulator's initial values and moving signals",
         [](PollOptions &o, const QString &v, QString &) {
             // The path is passed on without a look at the file.
             o.simArguments << QStringLiteral("--memory") << v;
             return true;
         }},
        {nullptr, {QStringLiteral("sim-verbose")}, nullptr, "let the simulator log its traffic to standard error",
         flag(FIELD(simVerbose))},
        {nullptr, {QStringLiteral("o")}, "S", "response timeout in seconds, as mbpoll (default 1; 0.5,\n500ms)",
         given(seconds("-o", FIELD(line.responseTimeoutMs), 1, 600000))},
        {nullptr, {QStringLiteral("timeout")}, "MS", "response timeout in ms, or with its unit: 500ms, 0.5s\n(default 1000 ms)",
         given(duration("--timeout", FIELD(line.responseTimeoutMs), 1, 600000))},
        {nullptr, {QStringLiteral("m")}, "MODE",
         "rtu or tcp, as mbpoll: DEVICE | HOST is a serial port or a\nModbus TCP gateway (default: a path is a port)",
         [](PollOptions &o, const QString &v, QString &error) {
             if (v != QLatin1String("rtu") && v != QLatin1String("tcp")) {
                 error = QStringLiteral("-m: '%1' is not rtu or tcp").arg(v);
                 return false;
             }
             // Just noted here: takePositional() uses it to read the positional argument, and
             // checkLineChoice() compares it with the line named.
             o.mode = v;
             return true;
         }},
        {nullptr, {QStringLiteral("p")}, "PORT", "the Modbus TCP port, as mbpoll (default 502)",
         number("-p", FIELD(tcpPort), 1, 65535)},
        {nullptr, {QStringLiteral("char-timeout")}, "MS", "inter-character timeout (default 50 ms)",
         duration("--char-timeout", FIELD(line.charTimeoutMs), 1, 60000)},
        {nullptr, {QStringLiteral("late-guard")}, "MS",
         "after a timeout, listen this long for the late reply and drop it\n"
         "before the next request (default: the response timeout; 0: never)",
         duration("--late-guard", FIELD(line.lateGuardMs), 0, 600000)},

        {"Driver settings", {QStringLiteral("driver")}, "PATH",
         kDriverHelp, text(FIELD(driverPath))},
        {nullptr, {QStringLiteral("a"), QStringLiteral("station")}, "N[,N...]",
         "PLC station (default 1); several poll every variable that names\n"
         "no station at each of them (the several-stations mode)",
         [](PollOptions &o, const QString &v, QString &error) { return parseStations(v, o, error); }},
        {nullptr, {QStringLiteral("retries")}, "N",
         "failed replies in a row before a request is given up (default 3)", number("--retries", FIELD(retries), 0, 100)},
        {nullptr, {QStringLiteral("demote-after")}, "N",
         "with several stations: a station that gave up N requests in a row\n"
         "(default 2) is demoted, its frames answered no reply at once, for a\n"
         "back-off from 1 s doubling up to --demote-max, until a probe has a\n"
         "good reply; 0: never",
         number("--demote-after", FIELD(demoteAfter), 0, 1000)},
        {nullptr, {QStringLiteral("demote-max")}, "T", "the longest back-off of a demoted station (default 30 s)",
         duration("--demote-max", FIELD(demoteMaxMs), 1000, 3600000)},
        {nullptr, {QStringLiteral("block")}, "N", "most words or bytes in one frame (default 100, capped at 125;\nat 125 bits go 2,000 a frame; writes at 123)",
         number("--block", FIELD(block), 1, 100000)},
        {nullptr, {QStringLiteral("record-framing")}, nullptr, "use the record framing instead of Modbus RTU requests",
         flag(FIELD(recordFraming))},
        {nullptr, {QStringLiteral("exact")}, nullptr,
         "read each variable with its own start and count, as typed, instead of\n"
         "the driver's blocks (done by itself for a block the slave refuses)",
         flag(FIELD(exact))},
        {nullptr, {QStringLiteral("multi-station")}, nullptr, "each variable carries its own station",
         flag(FIELD(multiStation))},
        {nullptr, {QStringLiteral("write-mode")}, "M", "plc (queue writes to the PLC, default) or image",
         [](PollOptions &o, const QString &v, QString &error) {
             if (v != QLatin1String("plc") && v != QLatin1String("image")) {
                 error = QStringLiteral("--write-mode: '%1' is not plc or image").arg(v);
                 return false;
             }
             // Both words assign, so of a repeated --write-mode the last one counts.
             o.imageOnly = v == QLatin1String("image");
             return true;
         }},
        {nullptr, {QStringLiteral("write-function")}, "F[,F]",
         "write coils with function 5 (one frame a coil) or 15, registers\n"
         "with 6 (one frame a register) or 16; bits inside registers with\n"
         "6 or 16 are read and written back (default: 15 and 16 for several,\n"
         "5 and 6 for one, 22 for bits inside a register)",
         [](PollOptions &o, const QString &v, QString &error) { return parseWriteFunctions(v, o, error); }},
        {nullptr, {QStringLiteral("tag")}, "N", "the driver's local tag (default 1)",
         number("--tag", FIELD(tag), -2147483647, 2147483647)},

        {"Variables", {QStringLiteral("tags")}, "FILE", "tag file: name area address count [station] [format]",
         [](PollOptions &o, const QString &v, QString &) {
             // Files are noted here and read later by collectVariables(), which gives a file that
             // fails an exit status of its own.
             o.tagFiles << v;
             return true;
         }},
        {nullptr, {QStringLiteral("v")}, "A:ADDR:N[@S][:FMT]",
         "one variable (repeatable); addresses are one-based; in place of\n"
         "the area A a Modbus table coil, di, ir or hr makes ADDR its\n"
         "reference: hr:101:2 is holding registers 101 and 102;\n"
         "formats: bit, u16, i16, hex, i32, u32, f32, i64, u64, f64, the\n"
         "32- and 64-bit ones with a dash and an ORDER: abcd (default, high\nword first), "
         "cdab (low word first), badc, dcba (bytes of each word swapped)",
         [](PollOptions &o, const QString &v, QString &error) {
             Variable variable;
             // o.zeroBased is settled before any row runs, so -0 may also come after this option
             // on the command line.
             if (!parseVariableOption(v, o.zeroBased, variable, error))
                 return false;
             o.variables << variable;
             return true;
         }},
        {nullptr, {QStringLiteral("write")}, "A:ADDR[@S]=V[,V...]",
         "write values before polling (repeatable); A may be a Modbus table:\n"
         "hr:101=5 writes holding register 101",
         [](PollOptions &o, const QString &v, QString &error) {
             WriteOption w;
             if (!parseWriteOption(v, o.zeroBased, w, error))
                 return false;
             o.writes << w;
             return true;
         }},
        {nullptr, {QStringLiteral("read-once")}, "A:ADDR:N[@S][:FMT]",
         "read once through the once-read queue (repeatable)",
         [](PollOptions &o, const QString &v, QString &error) {
             Variable variable;
             if (!parseVariableOption(v, o.zeroBased, variable, error)) {
                 // The message may begin with -v, an option nobody typed here; its first three
                 // characters are then swapped for --read-once.
                 if (error.startsWith(QLatin1String("-v ")))
                     error = QStringLiteral("--read-once ") + error.mid(3);
                 return false;
             }
             o.readOnce << variable;
             return true;
         }},
        {nullptr, {QStringLiteral("t")}, "TABLE[:FMT]",
         "with -r and -c, one variable as mbpoll names it: TABLE 0 coils,\n"
         "1 discrete inputs, 3 input registers, 4 holding registers\n"
         "(or coil, di, ir, hr); FMT a format, or mbpoll's int, float\n"
         "(low word first unless -B), hex; values after DEVICE are\n"
         "written there, then read back once; -r or -c without -t: -t 4",
         text(FIELD(modbusTable))},
        {nullptr, {QStringLiteral("r")}, "REF", "-t: the first reference (default 1, or 0 with -0)",
         text(FIELD(modbusReference))},
        {nullptr, {QStringLiteral("c")}, "N", "-t: the number of values (default 1)", text(FIELD(modbusCount))},
        {nullptr, {QStringLiteral("B")}, nullptr,
         "-t int and float high word first (mbpoll's default and this:\nlow word first)",
         flag(FIELD(highWordFirst))},
        {nullptr, {QStringLiteral("0")}, nullptr,
         "Modbus references are 0-based (the address on the wire), typed and\nshown, instead of 1-based",
         flag(FIELD(zeroBased))},

        {"Output", {QStringLiteral("1"), QStringLiteral("once")}, nullptr,
         "one full scan, printed as a plain table, then exit", flag(FIELD(once))},
        {nullptr, {QStringLiteral("C"), QStringLiteral("polls")}, "N",
         "N full scans, shown as while polling, then exit (mbpoll has -1\nonly)",
         number("-C", FIELD(polls), 1, 2147483647)},
        {nullptr, {QStringLiteral("l"), QStringLiteral("interval")}, "MS",
         "pause after each full scan (default 1000 ms; 2s and 500ms work)",
         duration("--interval", FIELD(intervalMs), 0, 3600000)},
        {nullptr, {QStringLiteral("json")}, nullptr, "one JSON object per scan", flag(FIELD(json))},
        {nullptr, {QStringLiteral("trace")}, nullptr, "every frame sent and received, to standard error",
         flag(FIELD(trace))},
        {nullptr, {QStringLiteral("plan")}, nullptr, "print the blocks of one scan and its time on the wire, then exit",
         flag(FIELD(plan))},
        {nullptr, {QStringLiteral("interactive")}, nullptr,
         "while polling, read writes (A:ADDR[@S]=V[,V...]) from standard input", flag(FIELD(interactive))},
        {nullptr, {QStringLiteral("csv")}, "FILE",
         "append one row per full scan to FILE: time, then each value and\nits status", text(FIELD(csvPath))},
        {nullptr, {QStringLiteral("capture")}, "FILE",
         "write every frame sent and every reply or fragment received to\n"
         "FILE: pcap when its name ends in .pcap, else pcapng with the\n"
         "verdict of each reply as its comment",
         text(FIELD(capturePath))},
        {nullptr, {QStringLiteral("capture-max")}, "SIZE",
         "begin a new capture file before FILE passes SIZE (500kB, 10MB,\n"
         "1GB), keeping the last 10",
         [](PollOptions &o, const QString &v, QString &error) {
             const std::optional<std::uint64_t> size = capture::parseCaptureSize(v.toStdString());
             if (!size) {
                 error = QStringLiteral("--capture-max: '%1' is not a size of at least 1000 bytes (500kB, 10MB, 1GB)")
                             .arg(v);
                 return false;
             }
             // Stays 0 when the option is not given, which checkOptionPairs() reads as no size
             // asked for.
             o.captureMax = *size;
             return true;
         }},
        {"Finding a device (instead of polling; a plain table, or --json)", {QStringLiteral("scan")},
         "[FIRST-LAST]",
         "read once at each station from FIRST to LAST (default 1-247):\n"
         "holding register 1, or the one variable of -v or -t/-r; no\n"
         "retries, no late guard, a timeout of 100 ms unless -o or --timeout",
         [](PollOptions &o, const QString &v, QString &error) {
             // The conflict of modes is judged first, as parseScanRange() sets the mode without
             // asking what was there.
             return discovery(PollOptions::Discovery::Scan)(o, v, error) && parseScanRange(o, v, error);
         }},
        {nullptr, {QStringLiteral("scan-serial")}, nullptr,
         "the same read of station -a at each baud rate from 1200 to 115200\n"
         "and each of 8E1, 8O1, 8N2, 8N1 on the serial port",
         discovery(PollOptions::Discovery::ScanSerial)},
        {nullptr, {QStringLiteral("u"), QStringLiteral("report-id")}, nullptr,
         "report server id (function 17) of station -a: id, run indicator,\n"
         "additional data as text and hex",
         discovery(PollOptions::Discovery::ReportId)},
        {nullptr, {QStringLiteral("identify")}, nullptr,
         "device identification (function 43/14) of station -a: vendor,\n"
         "product code, revision and every other object",
         discovery(PollOptions::Discovery::Identify)},
        {nullptr, {QStringLiteral("probe")}, nullptr,
         "which functions station -a answers and which addresses of each\n"
         "table, by bisection in a bounded number of reads; writes nothing",
         discovery(PollOptions::Discovery::Probe)},
        {nullptr, {QStringLiteral("probe-writes")}, nullptr,
         "--probe the write functions too, each by writing back values just\n"
         "read",
         flag(FIELD(probeWrites))},

        {"Publishing (MQTT, InfluxDB)", {QStringLiteral("mqtt")}, "URL",
         "publish every value to an MQTT broker: mqtt://[USER@]HOST[:PORT]/PREFIX\n"
         "(mqtts:// for TLS); the password from --mqtt-credentials or\nQX768_MQTT_PASSWORD",
         [](PollOptions &o, const QString &v, QString &error) { return parseMqttUrl(v, o.north.mqtt, error); }},
        {nullptr, {QStringLiteral("mqtt-ca")}, "FILE", "mqtts://: the CA certificates to trust (default: the system's)",
         text(FIELD(north.mqtt.caFile))},
        {nullptr, {QStringLiteral("mqtt-credentials")}, "FILE",
         "the broker's user name and password, one a line (or the password\nalone)",
         text(FIELD(north.mqtt.credentialsFile))},
        {nullptr, {QStringLiteral("mqtt-deadband")}, "X",
         "a number is published again when it moved more than X (default 0)",
         [](PollOptions &o, const QString &v, QString &error) {
             bool ok = false;
             o.north.mqtt.deadband = v.toDouble(&ok);
             if (ok && o.north.mqtt.deadband >= 0)
                 return true;
             error = QStringLiteral("--mqtt-deadband: '%1' is not a number of at least 0").arg(v);
             return false;
         }},
        {nullptr, {QStringLiteral("mqtt-every")}, "T",
         "every value is published again this often (default 1min; 0: only\non change)",
         duration("--mqtt-every", FIELD(north.mqtt.everyMs), 0, 86400000)},
        {nullptr, {QStringLiteral("mqtt-backlog")}, "N",
         "most messages handed to the broker and not yet confirmed (default\n100)",
         number("--mqtt-backlog", FIELD(north.mqtt.backlog), 1, 10000000)},
        {nullptr, {QStringLiteral("mqtt-discovery")}, nullptr, "publish Home Assistant's discovery configurations",
         flag(FIELD(north.mqtt.discovery))},
        {nullptr, {QStringLiteral("mqtt-discovery-prefix")}, "PREFIX", "their topic prefix (default homeassistant)",
         text(FIELD(north.mqtt.discoveryPrefix))},
        {nullptr, {QStringLiteral("mqtt-writes")}, nullptr,
         "take writes from PREFIX/NAME/set for the variables marked writable\n"
         "(the tag file's writable column, --mqtt-writable)",
         flag(FIELD(north.mqtt.writes))},
        {nullptr, {QStringLiteral("mqtt-writable")}, "PATTERN",
         "with --mqtt-writes: the variables whose name matches the wildcard\nPATTERN may be written (repeatable)",
         [](PollOptions &o, const QString &v, QString &) {
             // Patterns add up over repeated options. finishNorthbound() refuses them when
             // --mqtt-writes is missing.
             o.north.mqtt.writable << v;
             return true;
         }},
        {nullptr, {QStringLiteral("influx")}, "URL",
         "write line protocol to InfluxDB: http://HOST:8086/write?db=DB or\n"
         "http://HOST:8086/api/v2/write?org=ORG&bucket=BUCKET",
         [](PollOptions &o, const QString &v, QString &error) { return parseInfluxUrl(v, o.north.influx, error); }},
        {nullptr, {QStringLiteral("influx-token-file")}, "FILE", "the database's token (default: INFLUX_TOKEN)",
         text(FIELD(north.influx.tokenFile))},
        {nullptr, {QStringLiteral("influx-name")}, "NAME", "the lines' name tag (default qx768)",
         text(FIELD(north.influx.name))},
        {nullptr, {QStringLiteral("influx-buffer")}, "N", "most lines kept while the database is away (default\n100000)",
         number("--influx-buffer", FIELD(north.influx.bufferLines), 1, 100000000)},
        {nullptr, {QStringLiteral("influx-stdout")}, nullptr,
         "print the line protocol on standard output instead of the values\n(for Telegraf's inputs.execd)",
         flag(FIELD(north.influx.toStdout))},

        {nullptr, {QStringLiteral("q"), QStringLiteral("quiet")}, nullptr,
         "values only: no notes, counters or statistics", flag(FIELD(quiet))},
        {nullptr, {QStringLiteral("V"), QStringLiteral("version")}, nullptr, "show the version", flag(FIELD(version))},
        {nullptr, {QStringLiteral("h"), QStringLiteral("help")}, nullptr, "show this text", flag(FIELD(help))},

        {"HTTP", {QStringLiteral("http")}, "[ADDR:]PORT",
         "serve a live dashboard at /, JSON at /api/ and Prometheus\n"
         "metrics at /metrics (ADDR 127.0.0.1 unless given)",
         [](PollOptions &o, const QString &v, QString &error) { return parseHttpAddress(v, o.http, error); }},
        {nullptr, {QStringLiteral("http-writes")}, nullptr,
         "let the page and POST /api/write write the variables marked\n"
         "writable, with the token printed at start (or --http-token-file)",
         flag(FIELD(http.writes))},
        {nullptr, {QStringLiteral("http-token-file")}, "FILE", "the write token (16 characters or more) from FILE",
         text(FIELD(http.tokenFile))},
        {nullptr, {QStringLiteral("http-trend")}, "MIN", "minutes of trend kept per value (default 10)",
         number("--http-trend", FIELD(http.trendMinutes), 1, 1440)},
    };
    return table;
}

#undef FIELD

// Gives the left column of the help: the names b and baud with the value name N make "-b, --baud
// N".
QString optionSynopsis(const OptionRow &row)
{
    QStringList names;
    for (const QString &n : row.names)
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString s = names.join(QStringLiteral(", "));
    if (row.valueName != nullptr)
        s += QLatin1Char(' ') + QLatin1String(row.valueName);
    return s;
}

} // namespace

// Splits the text at its first =, then peels the left side from the back: hr:101.3@2=1 gives
// station 2, then bit 3, then address 101. It serves --write and, through a text put together in
// parseModbusTableOptions(), the values after -t. w may be partly filled when false is returned.
bool parseWriteOption(const QString &option, bool zeroBased, WriteOption &w, QString &error)
{
    // area:address[@station]=value[,value...], or table:reference[@station]=...
    const int eq = option.indexOf(QLatin1Char('='));
    // Without an = eq is -1 and left() gives the whole text. The eq > 0 tests keep its parts from
    // being read, and it ends in the message at the bottom.
    const QStringList head = option.left(eq).split(QLatin1Char(':'));
    // ok2 starts true because the station is optional; area and address are not, so theirs start
    // false.
    bool ok1 = false, ok2 = true, ok3 = false;
    ModbusTable table;
    // table is filled but not used further. What counts is that the name belongs to a Modbus
    // table, as parseModbusRange() takes the name itself.
    const bool modbus = eq > 0 && head.size() == 2 && tableFromName(head.at(0), table);
    QString address;
    if (eq > 0 && head.size() == 2) {
        // With a name such as hr this conversion fails and ok1 stays false; the Modbus branch
        // below returns before ok1 is asked.
        w.area = head.at(0).toInt(&ok1);
        address = head.at(1);
        const int at = address.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            // The station has to be cut off before the dot and the number are looked at, or
            // toInt() would fail on 101@2.
            w.station = address.mid(at + 1).toInt(&ok2);
            ok2 = ok2 && qx768::isWireStation(w.station);
            address = address.left(at);
        }
        // ADDRESS.BIT: one bit (0 to 15) inside a register.
        const int dot = address.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            bool bitOk = false;
            const int bit = address.mid(dot + 1).toInt(&bitOk);
            if (!bitOk || bit < 0 || bit > 15) {
                error = QStringLiteral("--write %1: the bit after the dot is 0 to 15").arg(option);
                return false;
            }
            // Bit 3 gives 1 << 3, the mask 0x0008. The range check above keeps the mask within 16
            // bits.
            w.bitMask = static_cast<quint16>(1u << bit);
            address = address.left(dot);
        }
        w.address = address.toInt(&ok3);
    }
    // Values stay text here; nothing in this function checks them against a format.
    w.values = option.mid(eq + 1).split(QLatin1Char(','));
    // Kept for messages: expandStations() quotes it when the write names no station.
    w.typed = option.left(eq).trimmed();
    // A table form with a bad station or without a value skips this branch and is refused by the
    // check below it.
    if (modbus && ok2 && !option.mid(eq + 1).isEmpty()) {
        // The first element must lie in an area; the whole write is checked
        // against it once its format is known.
        AreaRange range;
        QString message;
        if (!parseModbusRange(head.at(0), address, QStringLiteral("1"), 1, zeroBased, range, message)) {
            error = QStringLiteral("--write %1: %2").arg(option, message);
            return false;
        }
        // From here on the write holds an area and an address of that area, whichever way it was
        // typed.
        w.area = range.area;
        w.address = range.address;
        return true;
    }
    // Area addresses begin at 1 even with -0, which is handed to parseModbusRange() for the table
    // form alone.
    if (!ok1 || !ok2 || !ok3 || !qx768::isValidArea(w.area) || w.address < 1 || option.mid(eq + 1).isEmpty()) {
        error = QStringLiteral("--write %1: expected area:address[@station]=value[,value...] or "
                               "table:reference[@station]=value[,value...]")
                    .arg(option);
        return false;
    }
    return true;
}

namespace {

QString stationText(int station)
{
    return QStringLiteral("@%1").arg(station);
}

} // namespace

// Refuses stations that the line cannot address, and turns on the several-stations mode when it is
// needed. It runs after expandStations(), so the copies made for several stations are checked, and
// before standInForUnitZero(), while station 0 still stands as typed.
bool checkStations(PollOptions &o, QString &error)
{
    // A serial line's stations end at 247; a Modbus TCP unit id is a byte,
    // and 255 is what Modbus TCP devices are often addressed by.
    if (!o.line.modbusTcp) {
        // A variable or write without a station carries a negative number, which passes the upper
        // limit; the station it falls back to, o.station, is in the list itself.
        QList<int> named = o.stations;
        named << o.station;
        for (const QList<Variable> *list : {&o.variables, &o.readOnce})
            for (const Variable &v : *list)
                named << v.station;
        for (const WriteOption &w : o.writes)
            named << w.station;
        for (int station : named)
            if (station > qx768::kLastModbusStation) {
                error = QStringLiteral("station %1: the stations of a serial line are %2 to %3 (Modbus TCP unit ids go "
                                       "to %4)")
                            .arg(station)
                            .arg(qx768::kBroadcastStation)
                            .arg(qx768::kLastModbusStation)
                            .arg(qx768::kLastStation);
                return false;
            }
    }
    // Reads need a reply, which no station of a serial line sends to the
    // broadcast address; through Modbus TCP unit 0 answers (unit_zero.h).
    for (const QList<Variable> *list : {&o.variables, &o.readOnce})
        for (const Variable &v : *list)
            if (!o.line.modbusTcp && (v.station < 0 ? o.station : v.station) == qx768::kBroadcastStation) {
                // Writes are not in this loop, since a broadcast write waits for no reply. A
                // variable without a station is judged by o.station, so -a 0 with a plain -v ends
                // here on a serial line.
                error = QStringLiteral("%1 (area %2, address %3) reads station 0: that is the broadcast address, "
                                       "to which no station replies; name a station from %4 to %5")
                            .arg(v.name.isEmpty() ? QStringLiteral("read-once") : v.name)
                            .arg(v.area)
                            .arg(v.address)
                            .arg(qx768::kFirstStation)
                            .arg(qx768::kLastModbusStation);
                return false;
            }
    // Already on, by --multi-station or by expandStations(): there is nothing to switch and no
    // note to give.
    if (o.multiStation)
        return true;
    // A station other than -a is honoured: the driver then carries a station
    // in every request.
    QString other;
    // other keeps the first difference found, which is enough for the note. Variables are looked
    // at first, then read-once entries, then writes.
    for (const QList<Variable> *list : {&o.variables, &o.readOnce})
        for (const Variable &v : *list)
            if (v.station >= 0 && v.station != o.station && other.isEmpty())
                other = v.name.isEmpty() ? stationText(v.station) : v.name + stationText(v.station);
    for (const WriteOption &w : o.writes)
        if (w.station >= 0 && w.station != o.station && other.isEmpty())
            other = QStringLiteral("%1:%2%3").arg(w.area).arg(w.address).arg(stationText(w.station));
    if (!other.isEmpty()) {
        // A note and not an error: the stations are polled as typed, and the user is told that the
        // mode changed.
        o.multiStation = true;
        o.notes << QStringLiteral("%1 names a station other than -a %2: using the several-stations mode "
                                  "(--multi-station)")
                       .arg(other)
                       .arg(o.station);
    }
    return true;
}

// Replaces station 0 by a unit id that nobody named, so that the driver sees an ordinary station;
// line.unitZeroStation keeps which one it is. Other lines are left alone, station 0 being the
// broadcast address there.
bool standInForUnitZero(PollOptions &o, QString &error)
{
    if (!o.line.modbusTcp)
        return true;
    // Pointers into o and its lists, so that one loop can read the stations and another rewrite
    // them. They hold as long as none of these lists grows or is reassigned, so nothing may be
    // added before the rewriting loop is done. It is also why this runs after collectVariables().
    QList<int *> places{&o.station};
    for (int &s : o.stations)
        places << &s;
    for (QList<Variable> *list : {&o.variables, &o.readOnce})
        for (Variable &v : *list)
            places << &v.station;
    for (WriteOption &w : o.writes)
        places << &w.station;
    QList<int> named;
    for (const int *s : places)
        named << *s;
    // No unit 0 anywhere: nothing is renamed and no id is used up.
    if (!named.contains(qx768::kBroadcastStation))
        return true;
    const int standIn = unit_zero::pickStandIn(named);
    if (standIn < 0) {
        error = QStringLiteral("unit 0 and every unit id from %1 to %2 are named: the driver needs one of them free "
                               "for unit 0")
                    .arg(qx768::kFirstStation)
                    .arg(qx768::kLastStation);
        return false;
    }
    // All places change together, o.station included, because a variable without a station follows
    // it. Negative entries stay as they are.
    for (int *s : places)
        if (*s == qx768::kBroadcastStation)
            *s = standIn;
    o.line.unitZeroStation = standIn;
    // The trace would show a station that nobody typed, so the note is given when --trace is on.
    if (o.trace)
        o.notes << QStringLiteral("unit 0 is station %1 to the driver: its frames in the trace carry %1, on the wire "
                                  "unit 0")
                       .arg(standIn);
    return true;
}

namespace {

// -t TABLE[:FMT] -r REF -c N: one variable, as mbpoll takes it.
bool parseModbusTableOptions(PollOptions &o, QString &error)
{
    // parsePollOptions() puts 4 here when -r or -c came without -t, so empty means that none of
    // the three was given.
    if (o.modbusTable.isEmpty())
        return true;
    // 4:float splits into table 4 and format float. The second section() has no end, so everything
    // after the first colon counts as the format.
    const QString tableText = o.modbusTable.section(QLatin1Char(':'), 0, 0);
    QString format = o.modbusTable.section(QLatin1Char(':'), 1);
    ModbusTable table;
    bool isNumber = false;
    const int number = tableText.toInt(&isNumber);
    // Numbers and names go to different lookups, each of which returns false for what it does not
    // know; 4 and hr both end as the holding registers.
    if (!(isNumber ? tableFromNumber(number, table) : tableFromName(tableText, table))) {
        error = QStringLiteral("-t %1: the table is 0 (coils), 1 (discrete inputs), 3 (input registers) or 4 "
                               "(holding registers), or coil, di, ir, hr")
                    .arg(o.modbusTable);
        return false;
    }
    // mbpoll's names of its formats: its 32-bit values come low word first
    // unless -B (big-endian) is given.
    static const struct {
        const char *mbpoll, *lowWordFirst, *highWordFirst;
    } aliases[] = {{"int", "i32-cdab", "i32"}, {"float", "f32-cdab", "f32"}, {"hex", "hex", "hex"}};
    // float becomes f32-cdab, or f32 with -B, where f32 alone means the order abcd. Other formats
    // pass unchanged. No replacement is the name of another row, so going on after a match changes
    // nothing.
    for (const auto &a : aliases)
        if (format == QLatin1String(a.mbpoll))
            format = QLatin1String(o.highWordFirst ? a.highWordFirst : a.lowWordFirst);
    // The default is the first element in either way of counting.
    const QString reference = o.modbusReference.isEmpty() ? QString::number(o.zeroBased ? 0 : 1) : o.modbusReference;
    // Values after the device are written as mbpoll writes them, and read
    // back once in the same format.
    const QString count = !o.writeValues.isEmpty()      ? QString::number(o.writeValues.size())
                          : o.modbusCount.isEmpty() ? QStringLiteral("1")
                                                    : o.modbusCount;
    // Goes through parseWriteOption(), so these values follow the rules of --write. The values 5
    // and 6 at reference 101 become one write of 101=5,6, and the count above becomes 2, so -c has
    // no say then.
    if (!o.writeValues.isEmpty()) {
        WriteOption w;
        const QString text =
            QStringLiteral("%1:%2=%3").arg(tableName(table), reference, o.writeValues.join(QLatin1Char(',')));
        if (!parseWriteOption(text, o.zeroBased, w, error))
            return false;
        o.writes << w;
        // Makes the read-back a single scan. It also means that checkDiscovery() refuses -C
        // together with values to write.
        o.once = true;
    }
    // Builds the text that -v takes: -t 4:float -r 101 -c 2 joins the table's name, 101, 2 and
    // f32-cdab with colons. An empty format is left out, which leaves the choice to
    // parseVariableOption().
    QString text = QStringLiteral("%1:%2:%3").arg(tableName(table), reference, count);
    if (!format.isEmpty())
        text += QLatin1Char(':') + format;
    Variable v;
    if (!parseVariableOption(text, o.zeroBased, v, error)) {
        // Drops the message up to its first colon and space, and puts the three options the user
        // did type in front of the rest.
        error = QStringLiteral("-t %1 -r %2 -c %3: %4").arg(o.modbusTable, reference, count, error.section(QStringLiteral(": "), 1));
        return false;
    }
    o.variables << v;
    return true;
}

// With -a N,N,...: every variable and read-once that names no station is
// polled at each station; a write must name its station.
bool expandStations(PollOptions &o, QString &error)
{
    // One station needs no copies: variables without a station follow o.station.
    if (o.stations.size() <= 1)
        return true;
    // Asked before any list is expanded. A negative station means that none was named.
    for (const WriteOption &w : o.writes)
        if (w.station < 0) {
            error = QStringLiteral("--write %1: -a names several stations; name the one to write with @S")
                        .arg(w.typed);
            return false;
        }
    for (QList<Variable> *list : {&o.variables, &o.readOnce}) {
        QList<Variable> expanded;
        for (const Variable &v : *list) {
            if (v.station >= 0) {
                expanded << v;
                continue;
            }
            // Copies of one variable stay together: x and y with -a 1,2 become x at 1, x at 2, y
            // at 1, y at 2. An entry with a station of its own was kept as a single one above.
            for (int station : o.stations) {
                Variable copy = v;
                copy.station = station;
                expanded << copy;
            }
        }
        *list = expanded;
    }
    // Set even if each variable named its station, since several stations after -a ask for the
    // mode by themselves; checkStations() then adds no note.
    o.multiStation = true;
    return true;
}

} // namespace

namespace {

// The text in lines of at most `width` characters, broken between words.
QStringList wrapped(const QString &text, int width)
{
    // A line is closed before the word that would not fit, counting one blank: with width 10, "ab
    // cdefg" has 8 characters and hij needs 8 + 1 + 3 = 12, so hij starts a new line. A word
    // longer than width is kept whole on its own line.
    QStringList lines;
    QString line;
    for (const QString &word : QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is added even when it is empty, so the list has at least one element and
    // pollUsage() may take first().
    lines << line;
    return lines;
}

} // namespace

// Builds the help from optionTable() and areaTableText() with fixed text around them, so an
// option's line changes with its row. The stations, status, result codes and exit status are plain
// text here and have to be kept in step by hand.
QString pollUsage()
{
    QString out = QStringLiteral("Usage: qx768-poll [options] [DEVICE | HOST[:PORT]]\n"
                                 "Loads the QX768 driver as an HMI runtime does and polls a PLC through it.\n"
                                 "DEVICE (a path, /dev/ttyUSB0) is a serial port as --device; anything else\n"
                                 "is a Modbus TCP gateway as --modbus-tcp.\n");
    // The column where the help text starts, which leaves 80 - 25 = 55 characters for it.
    constexpr int kColumn = 25;
    constexpr int kWidth = 80; // a terminal's width: no line of the help is longer
    for (const OptionRow &row : optionTable()) {
        // The first row of a group carries the section; the rows with null after it come under the
        // same heading.
        if (row.section != nullptr)
            out += QStringLiteral("\n%1:\n").arg(QLatin1String(row.section));
        QString synopsis = QStringLiteral("  ") + optionSynopsis(row);
        // "  -b, --baud N" has 14 characters and is padded to 25. A synopsis of 25 or more would
        // run into the help text, which then starts on the next line, indented by 25.
        synopsis = synopsis.size() < kColumn ? synopsis.leftJustified(kColumn) : synopsis + QStringLiteral("\n") +
                                                                                     QString(kColumn, QLatin1Char(' '));
        const QStringList lines = wrapped(QString::fromLatin1(row.help), kWidth - kColumn);
        out += synopsis + lines.first() + QLatin1Char('\n');
        for (int i = 1; i < lines.size(); ++i)
            out += QString(kColumn, QLatin1Char(' ')) + lines.at(i) + QLatin1Char('\n');
    }
    out += QStringLiteral("\nAreas (A): one-based addresses up to the size; the Modbus address is shown as\n"
                          "table:reference, as -v takes it (coil, di, ir, hr; mbpoll -t 0, 1, 3, 4 and\n"
                          "-r), element 1 of area 6 being hr:20001:\n");
    out += areaTableText();
    out += QStringLiteral(
        "\n"
        "Stations (@S): a variable or write without one goes to -a; one that names\n"
        "another station turns on the several-stations mode. Station 0 is the\n"
        "broadcast address: writes to it are sent with no reply to wait for, reads\n"
        "refused.\n"
        "\n"
        "Status of a value: good, timeout, exception N (its name), CRC error, wrong\n"
        "length, bad reply (right checksum but another station, function or count),\n"
        "never read, line down; a value that is not good shows since when it is stale.\n"
        "\n"
        "Result codes in --trace (the driver's): 0 the frame goes out again; 1 good\n"
        "(100 for another tag); given up after the retries: 11+k bad reply, 41+k no\n"
        "reply, 71+k wrong length (111+k, 141+k, 171+k for another tag), k the\n"
        "request's source kind 0..11: 0 cyclic read, 1 write, 2 read-once.\n"
        "\n"
        "Exit status: 0 success, 1 no good reply (the PLC never answered, or every\n"
        "reply failed), 2 bad options (also no line given, or a write that cannot be\n"
        "made), 3 tag file unreadable or bad, 4 line cannot be opened or reached,\n"
        "5 driver cannot be loaded, 6 a write did not reach the PLC, or with --once\n"
        "a value or read-once was not good, 7 rows of the --csv log could not be\n"
        "written.\n");
    return out;
}

namespace {

// The message for a command line that QCommandLineParser refused.
QString parserError(const QCommandLineParser &parser)
{
    // Qt gives the names without dashes, so the dash is put back by the length of the name, as
    // optionSynopsis() does.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option '%1%2'")
            .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), unknown.first());
    // Rests on Qt's English wording: "Missing value after " has 20 characters, and cutting them,
    // the quotes and the full stop leaves the option as typed. With other wording Qt's own text is
    // returned.
    if (parser.errorText().startsWith(QLatin1String("Missing value after ")))
        return QStringLiteral("%1 needs a value").arg(parser.errorText().mid(20).remove(QLatin1Char('\'')).remove(QLatin1Char('.')));
    return parser.errorText();
}

// Parses the words of the line into parser, one option per row of the table.
bool splitArguments(const QStringList &arguments, QCommandLineParser &parser, std::vector<QCommandLineOption> &options,
                    QString &error)
{
    // Makes -q1 mean -q -1, and -a5 mean station 5, as a short option that takes a value uses up
    // the rest of its word.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const OptionRow &row : optionTable()) {
        // The description stays empty since pollUsage() writes the help. Adding one option for
        // each row keeps options[i] and row i of the table together, which applyTableOptions()
        // depends on.
        options.emplace_back(row.names, QString());
        // A value name is what tells Qt that the option takes a value; without it the next word
        // would count as positional.
        if (row.valueName != nullptr)
            options.back().setValueName(QLatin1String(row.valueName));
        parser.addOption(options.back());
    }
    // parse() returns an error where process() would print it and end the program.
    if (parser.parse(arguments))
        return true;
    error = parserError(parser);
    return false;
}

// Each row's values (a flag: one empty value), in the order of the table.
bool applyTableOptions(const QCommandLineParser &parser, const std::vector<QCommandLineOption> &options,
                       PollOptions &o, QString &error)
{
    // References typed anywhere follow -0, wherever it stands.
    o.zeroBased = parser.isSet(QStringLiteral("0"));
    // Rows run in table order and not in the order typed, while the values of one repeated option
    // keep their typed order. A row can rely on nothing that a later row sets, which is why -0 is
    // read ahead.
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionRow &row = optionTable().at(i);
        // A flag given several times still yields one empty value, so its apply runs once.
        const QStringList values =
            row.valueName != nullptr ? parser.values(options[i])
                                      : (parser.isSet(options[i]) ? QStringList{QString()} : QStringList());
        for (const QString &value : values)
            if (!row.apply(o, value, error))
                return false;
    }
    return true;
}

// As mbpoll: DEVICE | HOST, then with -t the values to write; with the line
// given by an option, every argument is a value to write.
bool takePositional(const QStringList &positional, PollOptions &o, QString &error)
{
    // The line came from an option, so no argument is needed to name it: --tcp gw:4001 -t 4 5 6
    // writes 5 and 6. Without -t the branch below counts a second line, which checkLineChoice()
    // refuses.
    if (!positional.isEmpty() && o.transports > 0 && !o.modbusTable.isEmpty()) {
        o.writeValues = positional;
    } else if (!positional.isEmpty()) {
        ++o.transports;
        // -m decides when it is given, so -m rtu takes a name without a slash as a port; otherwise
        // the shape of the text decides.
        const bool serial = o.mode.isEmpty() ? namesSerialDevice(positional.first()) : o.mode == QLatin1String("rtu");
        if (serial)
            o.line.device = positional.first();
        else if (!parseModbusTcp(positional.first(), o.line, error, &o.tcpPortGiven))
            return false;
        // Words after the first get this far just with -t, -r or -c, as parsePollOptions() has
        // refused them otherwise.
        o.writeValues = positional.mid(1);
    }
    return true;
}

// --listen reads a line and shows what it saw: nothing that sends, and
// no output it does not make.
bool checkListen(const PollOptions &o, QString &error)
{
    if (!o.listen)
        return true;
    // --listen has counted as one line itself, so more than one means that another was named as
    // well. The check runs after takePositional(), which may have added that line or the values to
    // write.
    const struct {
        bool given;
        const char *what;
    } refused[] = {
        {o.transports > 1, "another line"},
        {!o.writes.isEmpty() || !o.writeValues.isEmpty(), "writes"},
        {o.writeFunctionCoils != 0 || o.writeFunctionRegisters != 0, "--write-function"},
        {o.interactive, "--interactive"},
        {!o.readOnce.isEmpty(), "--read-once"},
        {o.once, "--once"},
        {o.plan, "--plan"},
        {o.recordFraming, "--record-framing"},
        {!o.csvPath.isEmpty(), "--csv"},
        {o.http.enabled(), "--http"},
        {!o.north.mqtt.url.isEmpty(), "--mqtt"},
        {!o.north.influx.url.isEmpty(), "--influx"},
    };
    for (const auto &r : refused)
        if (r.given) {
            error = QStringLiteral("--listen sends nothing and shows frames, JSON and a capture: not with %1")
                        .arg(QLatin1String(r.what));
            return false;
        }
    return true;
}

// One line, and the line options that go with it.
bool checkLineChoice(PollOptions &o, QString &error)
{
    // No line at all passes here, because --plan works without one; parsePollOptions() refuses it
    // for the rest.
    if (o.transports > 1) {
        error = QStringLiteral("choose one line: a device, --device, --tcp, --modbus-tcp or --simulate");
        return false;
    }
    // rtu clashes with a Modbus TCP gateway, and tcp with a serial port. --tcp passes with -m rtu,
    // since it carries RTU frames and sets neither modbusTcp nor a device.
    if (!o.mode.isEmpty() && (o.mode == QLatin1String("rtu") ? o.line.modbusTcp : !o.line.device.isEmpty())) {
        error = QStringLiteral("-m %1 does not go with %2")
                    .arg(o.mode, o.line.modbusTcp ? QStringLiteral("a Modbus TCP gateway") : QStringLiteral("a serial port"));
        return false;
    }
    // 0 means that -p was not given; the option itself takes 1 to 65535.
    if (o.tcpPort != 0) {
        if (!o.line.modbusTcp) {
            error = QStringLiteral("-p %1: the port of a Modbus TCP gateway, and no gateway is given").arg(o.tcpPort);
            return false;
        }
        // gw -p 1502 replaces the default port, and gw:1502 -p 1502 agrees and passes. gw:1502 -p
        // 502 is refused, since nothing tells which port is meant.
        if (o.tcpPortGiven && o.line.tcpPort != o.tcpPort) {
            error = QStringLiteral("-p %1 and the gateway's port %2 differ: give the port once")
                        .arg(o.tcpPort)
                        .arg(o.line.tcpPort);
            return false;
        }
        o.line.tcpPort = static_cast<quint16>(o.tcpPort);
    }
    // The mode is a setting of a local serial port, which a network line does not have.
    if (o.line.rs485 && o.line.device.isEmpty()) {
        error = QStringLiteral("--rs485 needs --device");
        return false;
    }
#ifdef Q_OS_WIN
    if (o.line.rs485) {
        error = QStringLiteral("--rs485 switches a Linux serial driver into its RS-485 mode, which Windows has not: "
                               "use an RS-485 adapter that switches the direction by itself, without --rs485");
        return false;
    }
#endif
    return true;
}

// Options that need another, or exclude one.
bool checkOptionPairs(const PollOptions &o, QString &error)
{
    // A size without a capture file would have no effect, so it is refused rather than ignored.
    if (o.captureMax > 0 && o.capturePath.isEmpty()) {
        error = QStringLiteral("--capture-max needs --capture");
        return false;
    }
    if (!o.http.enabled() && (o.http.writes || !o.http.tokenFile.isEmpty())) {
        error = QStringLiteral("%1 needs --http").arg(o.http.writes ? QStringLiteral("--http-writes") : QStringLiteral("--http-token-file"));
        return false;
    }
    // Modbus TCP has a framing of its own, and the local echo of a two-wire line does not arise on
    // it.
    if (o.line.modbusTcp && (o.recordFraming || o.line.echo)) {
        error = QStringLiteral("--modbus-tcp carries Modbus requests only: not with %1")
                    .arg(o.recordFraming ? QStringLiteral("--record-framing") : QStringLiteral("--echo"));
        return false;
    }
    // The function number is a part of Modbus requests, which record framing replaces.
    if ((o.writeFunctionCoils != 0 || o.writeFunctionRegisters != 0) && o.recordFraming) {
        error = QStringLiteral("--write-function makes Modbus requests: not with --record-framing");
        return false;
    }
    if (o.exact && o.recordFraming) {
        error = QStringLiteral("--exact makes Modbus requests: not with --record-framing");
        return false;
    }
    return true;
}

// The variables of -t, the tag files and -v, for each station, with names
// that tell them apart; a tag file that cannot be read sets its own status.
bool collectVariables(PollOptions &o, QString &error, int &status)
{
    // Comes first, because -t adds a variable and maybe a write, which then go through the same
    // station steps as the others.
    if (!parseModbusTableOptions(o, error))
        return false;
    QList<Variable> fromFiles;
    for (const QString &file : o.tagFiles) {
        if (!readTagFile(file, o.zeroBased, fromFiles, error)) {
            // Replaces the status for bad options that parsePollOptions() set at its start.
            status = ExitTagFile;
            return false;
        }
    }
    // One list, not a copy beside the tag files' own.
    fromFiles.append(o.variables);
    // The order is now tag files, then -v, then -t, whose variable was added at the end of
    // o.variables above. After the swap fromFiles holds the old list, which is cleared before
    // expandStations() makes its copies.
    o.variables.swap(fromFiles);
    fromFiles.clear();
    // In this order, because checkStations() has to see the station of each copy, and has to know
    // whether several stations have already turned the mode on.
    if (!expandStations(o, error) || !checkStations(o, error))
        return false;
    // Last, since the copies that expandStations() makes of one variable all start with the same
    // name.
    makeAddressNamesUnique(o.variables, o.zeroBased);
    return true;
}

bool checkNorthbound(PollOptions &o, QString &error)
{
    // The environment is handed over as KEY=VALUE lines; finishNorthbound() does not fetch it
    // itself.
    if (!finishNorthbound(o.north, QProcessEnvironment::systemEnvironment().toStringList(), error))
        return false;
    // Line protocol has standard output to itself, so that the program reading it meets no other
    // text.
    if (o.north.influx.toStdout && (o.json || o.interactive)) {
        error = QStringLiteral("--influx-stdout takes standard output: not with %1")
                    .arg(o.json ? QStringLiteral("--json") : QStringLiteral("--interactive"));
        return false;
    }
    return true;
}

// --scan takes its range only when one follows (--scan 1-30, --scan=1-30):
// the parser knows no optional values, so a bare --scan is given an empty one.
QStringList withScanRange(const QStringList &arguments)
{
    // Matches a range or a single station: --scan 1-30 becomes --scan=1-30. In --scan gw the next
    // word does not match, so --scan= goes out and gw stays as the gateway.
    static const QRegularExpression range(QStringLiteral("^[0-9]+(-[0-9]+)?$"));
    QStringList out;
    for (int i = 0; i < arguments.size(); ++i) {
        // Index 0 is the program's name. The whole word is compared, so --scan=1-30 and
        // --scan-serial pass through unchanged.
        if (arguments.at(i) != QLatin1String("--scan") || i == 0) {
            out << arguments.at(i);
            continue;
        }
        const bool ranged = i + 1 < arguments.size() && range.match(arguments.at(i + 1)).hasMatch();
        // ++i skips the range just joined, so that it is not taken for a positional argument
        // later.
        out << QStringLiteral("--scan=") + (ranged ? arguments.at(++i) : QString());
    }
    return out;
}

// The modes of finding a device, and what goes with them.
bool checkDiscovery(const PollOptions &o, QString &error)
{
    using D = PollOptions::Discovery;
    if (o.probeWrites && o.discovery != D::Probe) {
        error = QStringLiteral("--probe-writes needs --probe");
        return false;
    }
    // This holds without a discovery mode too, which is why it stands above the return for None.
    if (o.polls > 0 && o.once) {
        error = QStringLiteral("-C and -1 both say how many scans: give one");
        return false;
    }
    if (o.discovery == D::None)
        return true;
    if (o.recordFraming) {
        error = QStringLiteral("finding a device makes Modbus requests: not with --record-framing");
        return false;
    }
    // parseScanRange() did not know the line and let larger unit ids through. On a serial line the
    // range has to end where checkStations() ends it too.
    if (o.discovery == D::Scan && !o.line.modbusTcp && o.scanLast > qx768::kLastModbusStation) {
        error = QStringLiteral("--scan %1-%2: the stations of a serial line end at %3 (unit ids to 255 are Modbus TCP's)")
                    .arg(o.scanFirst)
                    .arg(o.scanLast)
                    .arg(qx768::kLastModbusStation);
        return false;
    }
    // Each try needs other port settings, which can be made on a local port; a TCP line has none
    // to change.
    if (o.discovery == D::ScanSerial && o.line.device.isEmpty()) {
        error = QStringLiteral("--scan-serial sweeps the settings of a serial port: name one (DEVICE, --device)");
        return false;
    }
    // The writes include the values after -t, which parseModbusTableOptions() has turned into a
    // write by now. --json, --trace and --capture are not in the list and pass.
    if (o.polls > 0 || !o.writes.isEmpty() || !o.readOnce.isEmpty() || o.interactive || !o.csvPath.isEmpty() ||
        o.http.enabled() || o.north.any() || o.listen) {
        error = QStringLiteral("%1 is a mode of its own: not with -C, --write, --read-once, --interactive, --csv, "
                               "--http, --mqtt, --influx or --listen")
                    .arg(discoveryName(o.discovery));
        return false;
    }
    return true;
}

} // namespace

QString discoveryName(PollOptions::Discovery mode)
{
    switch (mode) {
    // None has no option, so it leaves the switch for the empty string. With no default label a
    // compiler can warn of a mode that is missing here.
    case PollOptions::Discovery::None: break;
    case PollOptions::Discovery::Scan: return QStringLiteral("--scan");
    case PollOptions::Discovery::ScanSerial: return QStringLiteral("--scan-serial");
    case PollOptions::Discovery::ReportId: return QStringLiteral("--report-id");
    case PollOptions::Discovery::Identify: return QStringLiteral("--identify");
    case PollOptions::Discovery::Probe: return QStringLiteral("--probe");
    }
    return QString();
}

// Runs the whole parse. status is preset to bad options and changed when a tag file fails; it has
// a meaning when false is returned, as it is not reset on success. o is expected to hold its
// defaults, since several rows add to what is there.
bool parsePollOptions(const QStringList &givenArguments, PollOptions &o, QString &error, int &status)
{
    status = ExitBadOptions;
    // Has to come before Qt's parser, which would take the word after --scan as its value,
    // whatever that word is.
    const QStringList arguments = withScanRange(givenArguments);
    QCommandLineParser parser;
    std::vector<QCommandLineOption> options;
    if (!splitArguments(arguments, parser, options, error))
        return false;
    const QStringList positional = parser.positionalArguments();
    const bool modbusTable = parser.isSet(QStringLiteral("t")) || parser.isSet(QStringLiteral("r")) ||
                             parser.isSet(QStringLiteral("c"));
    // Several positional arguments make sense when a table is named, the later ones being values
    // to write. gw 5 without -t, -r or -c is refused before any row is applied.
    if (positional.size() > 1 && !modbusTable) {
        error = QStringLiteral("unexpected argument '%1': give one device or Modbus TCP gateway (values to write "
                               "after it go with -t)")
                    .arg(positional.at(1));
        return false;
    }
    if (!applyTableOptions(parser, options, o, error))
        return false;
    // Help and version need no line and no matching set of options, so the checks are skipped. A
    // bad value of some option has already been reported by then.
    if (o.help || o.version)
        return true;
    // As in mbpoll, -r and -c without -t name holding registers.
    if (modbusTable && o.modbusTable.isEmpty())
        o.modbusTable = QStringLiteral("4");
    // The order matters. takePositional() completes the line, which the next checks judge and
    // whose kind decides the allowed stations in collectVariables(). standInForUnitZero() needs
    // the finished lists, and checkDiscovery() comes last to see the write and the single scan
    // that -t may have added.
    if (!takePositional(positional, o, error) || !checkListen(o, error) || !checkLineChoice(o, error) || !checkOptionPairs(o, error) ||
        !collectVariables(o, error, status) || !checkNorthbound(o, error) || !standInForUnitZero(o, error) ||
        !checkDiscovery(o, error))
        return false;
    // Never the simulator unasked: a script whose device came out empty must
    // not take simulated values for the PLC's. --plan sends nothing.
    if (o.transports == 0 && !o.plan) {
        error = QStringLiteral("no line given: name a serial port or Modbus TCP gateway (DEVICE | HOST, --device, "
                               "--tcp, --modbus-tcp), or --simulate for the built-in simulator");
        return false;
    }
    return true;
}

} // namespace host
