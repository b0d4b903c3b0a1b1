/*
 * Turns the command line into an Options record, and the same table of options into the text of
 * --help. A row holds a long name, its help and a function that stores the value; getopt_long is
 * given values that lead straight back to the row, so a new option needs a new row and no other
 * list. parseOptions first reads the whole line, storing values as they come, then checks the
 * combinations, because an option may depend on one named after it. Failures travel back as false
 * with a one-line message, and the getopt globals (optind, optopt, optarg) carry state between the
 * steps.
 */
#include "options.h"

#include "capture/capture_size.h"

#include "protocol/serial_speeds.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <getopt.h>
#include <map>
#include <optional>
#include <iterator>
#include <set>
#include <vector>

namespace sim {

namespace {

// Accepts a decimal number only if the whole text is used up and it lies within low..high, both
// included. With 1..255, "12" passes, while "12x", "0x12", "" and "256" fail. On failure out keeps
// its earlier value, so an option's default survives a bad text.
bool toInt(const char *text, long low, long high, int &out)
{
    char *end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool toProbability(const char *text, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // The range is tested in this negated form because strtod also reads "nan": comparisons with
    // it are false, so the negation refuses it, where v < 0 || v > 1 would let it through.
    if (end == text || *end != '\0' || !(v >= 0.0 && v <= 1.0))
        return false;
    out = v;
    return true;
}

// Reads a comma-separated list of station numbers, keeping their order; the set serves only to
// find duplicates. "1,2,5" gives three stations, while "1,2,1" is refused at its third item. The
// upper limit here is the one for Modbus TCP units; checkFitsTransport applies the lower one once
// the transport is known.
bool parseStations(const std::string &text, std::vector<int> &stations)
{
    stations.clear();
    std::set<int> seen;
    std::size_t pos = 0;
    // The bound includes text.size() so that a trailing comma still yields one last, empty item:
    // for "1," pos becomes 2, the item is "" and toInt refuses it. An empty list fails the same
    // way.
    while (pos <= text.size()) {
        const std::size_t comma = text.find(',', pos);
        const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        int s = 0;
        if (!toInt(item.c_str(), 1, kMaxTcpUnit, s) || !seen.insert(s).second)
            return false;
        stations.push_back(s);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return !stations.empty();
}

bool parseListen(const std::string &text, Options &o)
{
    const std::size_t colon = text.rfind(':');
    std::string port = text;
    if (colon != std::string::npos) {
        o.listenAddress = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (o.listenAddress.empty())
            return false;
    }
    return toInt(port.c_str(), 0, 65535, o.listenPort);
}

// State of one parse: the options so far, how many transports were named,
// and why the last value was bad when its option says more than that.
struct Parsing {
    Options &options;
    // Counts namings, not distinct transports: --pty given twice makes 2 and is refused by
    // checkOneTransport.
    int transports = 0;
    std::string why;
};

// Applies the value of an option (empty for a flag); false if it is bad.
using Apply = std::function<bool(Parsing &, const std::string &)>;

// One option, used three ways: longOptions takes name and value for getopt_long, helpText prints
// everything but apply, and readOptions calls apply. The rows are initialised by position, so a
// change in the order of the fields must be carried through the whole table.
struct OptionRow {
    const char *section; // heading in --help; "" a blank line only; null continues the group
    // Options that refine the one above them, such as baud under device, are indented further;
    // this affects the help text only.
    int indent;          // columns before the option's name in --help
    const char *name;    // long name, without dashes
    const char *value;   // null for a flag
    const char *help;    // one or more lines
    Apply apply;
};

// The makers from here to listen return closures that hold a pointer to a member, not to an
// object, so the static table can be built before there is an Options to fill; the object arrives
// with Parsing at each call.
Apply setFlag(bool Options::*field)
{
    return [field](Parsing &p, const std::string &) {
        p.options.*field = true;
        return true;
    };
}

Apply integer(int Options::*field, long low, long high)
{
    // toInt writes straight into the member, and only when the number is good.
    return [=](Parsing &p, const std::string &v) { return toInt(v.c_str(), low, high, p.options.*field); };
}

Apply probability(double Options::*field)
{
    return [field](Parsing &p, const std::string &v) { return toProbability(v.c_str(), p.options.*field); };
}

Apply fileName(std::string Options::*field)
{
    return [field](Parsing &p, const std::string &v) {
        p.options.*field = v;
        return !v.empty();
    };
}

// Shared by the two TCP transports, which differ only in the value stored. As both write the same
// address and port, naming both would mix them up; the count lets checkOneTransport refuse that.
Apply listen(Transport transport)
{
    return [transport](Parsing &p, const std::string &v) {
        p.options.transport = transport;
        ++p.transports;
        return parseListen(v, p.options);
    };
}

bool applyDevice(Parsing &p, const std::string &v)
{
    p.options.transport = Transport::Device;
    p.options.device = v;
    ++p.transports;
    return !v.empty();
}

bool applyParity(Parsing &p, const std::string &v)
{
    const bool ok = v == "N" || v == "E" || v == "O";
    // v[0] is read only when v is one of the three letters, so an empty value is never indexed.
    p.options.parity = ok ? v[0] : 'N';
    return ok;
}

// On Linux a serial port is set only to the speeds termios names, so no
// other passes the command line; a Windows port takes a number.
bool applyBaud(Parsing &p, const std::string &v)
{
    // The bounds are the first and last entries of kSerialSpeeds, which must therefore be in
    // ascending order. A number outside them fails with the plain message; one between them that
    // is not a listed speed gets the list through p.why.
    if (!toInt(v.c_str(), qx768::kSerialSpeeds[0], std::end(qx768::kSerialSpeeds)[-1], p.options.baud))
        return false;
#ifdef _WIN32
    return true;
#else
    if (qx768::isSerialSpeed(p.options.baud))
        return true;
    p.why = "a serial port here takes " + qx768::serialSpeedsText();
    return false;
#endif
}

bool applyStation(Parsing &p, const std::string &v)
{
    int s = 0;
    const bool ok = toInt(v.c_str(), 1, kMaxTcpUnit, s);
    // Replaces the whole list instead of adding to it, so of --station and --stations the one
    // given last counts.
    p.options.stations = {s};
    return ok;
}

bool applySeed(Parsing &p, const std::string &v)
{
    char *end = nullptr;
    const unsigned long seed = std::strtoul(v.c_str(), &end, 10);
    p.options.randomStart = static_cast<std::uint32_t>(seed);
    // The first test refuses a text without any digits, the second one with something after them.
    return end != v.c_str() && *end == '\0';
}

bool applyCaptureMax(Parsing &p, const std::string &v)
{
    const std::optional<std::uint64_t> size = capture::parseCaptureSize(v);
    // 0 stands for no limit given, which is how checkCaptureAndReplay reads it when it asks
    // whether --capture is needed.
    p.options.captureMax = size.value_or(0);
    return size.has_value();
}

bool applyReplayUnknown(Parsing &p, const std::string &v)
{
    // A word other than the two also stores Exception, but the return value below then ends the
    // parse with an error.
    p.options.replayUnknown = v == "silence" ? ReplayUnknown::Silence : ReplayUnknown::Exception;
    return v == "exception" || v == "silence";
}

// --identity ID=TEXT: ID an object's name or its number, 0 to 255 (0x..
// too); TEXT at most one reply's room, empty to remove an object beyond
// the three every device has.
bool applyIdentity(Parsing &p, const std::string &v)
{
    static const std::pair<const char *, int> names[] = {
        {"vendor", 0},       {"product-code", 1}, {"revision", 2},         {"vendor-url", 3},
        {"product-name", 4}, {"model-name", 5},   {"application-name", 6},
    };
    // Only the first '=' separates, so the text may contain more: "vendor=A=B" stores "A=B" for
    // object 0.
    const std::size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    const std::string id = v.substr(0, eq);
    const std::string text = v.substr(eq + 1);
    int object = -1;
    for (const auto &n : names)
        if (id == n.first)
            object = n.second;
    if (object < 0) {
        char *end = nullptr;
        errno = 0;
        // Base 0 lets the prefix choose: "0x10" is 16, but "010" is octal and means 8. No test for
        // a missing number is needed: the id is not empty, so if nothing was converted end points
        // at its first character and *end is not zero.
        const long number = std::strtol(id.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || number < 0 || number > 255)
            return false;
        object = static_cast<int>(number);
    }
    // Objects 0 to 2 are the vendor, product code and revision, which may be changed but not
    // emptied.
    if (text.size() > kMaxIdentityObject || (text.empty() && object <= 2))
        return false;
    // An empty text is stored as such, as the mark of a removed object. Given twice for the same
    // object, the later text replaces the earlier.
    p.options.profile.identity[object] = text;
    return true;
}

bool applyRefuseFunction(Parsing &p, const std::string &v)
{
    int function = 0;
    // Modbus function codes end at 127, since an exception answer is marked by adding 128 to the
    // code. ModbusTcpServer::serve looks the number up before it hands a request to libmodbus.
    if (!toInt(v.c_str(), 1, 127, function))
        return false;
    p.options.profile.refusedFunctions.insert(function);
    return true;
}

bool applyTcpUnits(Parsing &p, const std::string &v)
{
    // ModbusTcpServer::stationOf consults this for units 0 and 255 only when the memory does not
    // serve that unit itself.
    p.options.tcpUnits = v == "gateway" ? TcpUnits::Gateway : TcpUnits::Device;
    return v == "device" || v == "gateway";
}

// A memory option's help: its default and the areas of the map in its table,
// "default 32048 (areas 1, 2 and 4)". The texts live as long as the program.
const char *memoryHelp(qx768::ModbusTable table, int size)
{
    // The rows keep bare pointers into these strings. A map does not move its elements when others
    // are added, but a second call for the same table would assign to its string and could leave
    // the first pointer dangling; optionTable calls once per table.
    static std::map<qx768::ModbusTable, std::string> texts;
    std::string text = "default " + std::to_string(size) + " (area";
    std::vector<int> areas;
    for (int code = 0; code < qx768::kAreaCount; ++code)
        if (qx768::kAreaTable[code].table == table)
            areas.push_back(code);
    text += areas.size() == 1 ? " " : "s ";
    // The last number is joined with " and ", those between with ", ": areas 1, 2 and 4 give "1, 2
    // and 4", two areas just "1 and 2".
    for (std::size_t i = 0; i < areas.size(); ++i)
        text += (i == 0 ? "" : i + 1 == areas.size() ? " and " : ", ") + std::to_string(areas[i]);
    return (texts[table] = text + ")").c_str();
}

// Every option of qx768-sim, in the order of --help.
const std::vector<OptionRow> &optionTable()
{
    // Built once, on the first call, and not changed afterwards: a row's index is its getopt_long
    // value, and the option array points at the names held here.
    static const std::vector<OptionRow> table = {
        {"Transport (one of):", 2, "pty", nullptr,
         "create a pseudo-terminal (default); its path is the\nfirst line printed",
         [](Parsing &p, const std::string &) {
             p.options.transport = Transport::Pty;
             // Although a pseudo-terminal is the default, naming it counts as a choice, so --pty
             // together with --device is refused instead of one silently winning.
             ++p.transports;
             return true;
         }},
        {nullptr, 2, "device", "PATH", "serve a serial port", applyDevice},
        {nullptr, 6, "baud", "N", "baud rate (default 19200)", applyBaud},
        {nullptr, 6, "parity", "N|E|O", "parity (default E)", applyParity},
        {nullptr, 6, "data-bits", "7|8", "data bits (default 8)", integer(&Options::dataBits, 7, 8)},
        {nullptr, 6, "stop-bits", "1|2", "stop bits (default 1)", integer(&Options::stopBits, 1, 2)},
        {nullptr, 2, "tcp-listen", "[ADDR:]PORT", "RTU frames over TCP; ADDR defaults to 127.0.0.1",
         listen(Transport::TcpListen)},
        {nullptr, 2, "modbus-tcp-listen", "[ADDR:]PORT",
         "Modbus TCP (the unit id is the station); ADDR\n"
         "defaults to 127.0.0.1; with port 0 the system\n"
         "chooses, and the first line printed says which",
         listen(Transport::ModbusTcpListen)},
        {nullptr, 2, "max-connections", "N",
         "TCP clients at once (default 8): a new one closes\nthe one idle the longest",
         integer(&Options::maxConnections, 1, kMaxConnectionsLimit)},
        {nullptr, 2, "idle-timeout", "S", "close a TCP client idle for S seconds (default 60;\n0: never)",
         integer(&Options::idleTimeoutS, 0, 86400)},

        {"Stations:", 2, "station", "N", "answer as station N (default 1)", applyStation},
        {nullptr, 2, "stations", "LIST",
         "answer as each station of LIST (1,2,5), each with\n"
         "its own memory; station 0 is executed by all and\n"
         "answered by none",
         [](Parsing &p, const std::string &v) { return parseStations(v, p.options.stations); }},
        {nullptr, 2, "record-framing", nullptr,
         "accept the record framing instead of RTU requests\n(serial line and --tcp-listen only)",
         setFlag(&Options::recordFraming)},
        {nullptr, 2, "tcp-units", "device|gateway",
         "Modbus TCP units 0 and 255: the device itself, the\n"
         "first station (default), or as a gateway takes them:\n"
         "0 the broadcast, 255 a unit id like any other;\n"
         "stations up to 255 on Modbus TCP",
         applyTcpUnits},

        {"Memory, in Modbus addresses from 0 (a request beyond it gets an exception):", 2, "coils", "N",
         memoryHelp(qx768::ModbusTable::Coils, kDefaultCoils), integer(&Options::coils, 1, kMaxMemory)},
        {nullptr, 2, "discrete-inputs", "N", memoryHelp(qx768::ModbusTable::DiscreteInputs, kDefaultDiscreteInputs),
         integer(&Options::discreteInputs, 1, kMaxMemory)},
        {nullptr, 2, "holding-registers", "N",
         memoryHelp(qx768::ModbusTable::HoldingRegisters, kDefaultHoldingRegisters),
         integer(&Options::holdingRegisters, 1, kMaxMemory)},
        {nullptr, 2, "input-registers", "N", memoryHelp(qx768::ModbusTable::InputRegisters, kDefaultInputRegisters),
         integer(&Options::inputRegisters, 1, kMaxMemory)},
        {nullptr, 2, "memory", "FILE",
         "initial values and moving signals from FILE, over\n"
         "the test pattern: lines TABLE:REF[@S][:FORMAT] =\n"
         "VALUE[,...] or = counter START STEP PERIOD, ramp LOW\n"
         "HIGH PERIOD, sine MEAN AMPLITUDE PERIOD",
         fileName(&Options::memoryFile)},

        {"Device:", 2, "identity", "ID=TEXT",
         "an object of the device identification (function\n"
         "43): ID vendor, product-code, revision, vendor-url,\n"
         "product-name, model-name, application-name or a\n"
         "number 0..255; empty TEXT removes one (repeatable)",
         applyIdentity},
        {nullptr, 2, "refuse-function", "N",
         "answer function N with exception 1, illegal\nfunction (repeatable)",
         applyRefuseFunction},
        {nullptr, 2, "check-host-settings", nullptr,
         "on a pty: ignore requests while the host's end is\n"
         "at another baud rate, data bits or stop bits\n"
         "(parity a pty cannot carry)",
         setFlag(&Options::checkHostSettings)},

        {"Faults, applied per request like a noisy cable:", 2, "drop", "P",
         "give no answer with probability P (0..1)", probability(&Options::drop)},
        {nullptr, 2, "corrupt", "P", "change one byte of the answer", probability(&Options::corrupt)},
        {nullptr, 2, "truncate", "P", "cut the answer short", probability(&Options::truncate)},
        {nullptr, 2, "garbage", "P", "send stray bytes after the answer", probability(&Options::garbage)},
        {nullptr, 2, "delay", "MS", "answer MS milliseconds late", integer(&Options::delayMs, 0, kMaxDelayMs)},
        {nullptr, 2, "echo", nullptr,
         "repeat each request on the line before answering, as\n"
         "a two-wire RS-485 adapter without echo suppression\n"
         "(serial line and --tcp-listen only)",
         setFlag(&Options::echo)},
        {nullptr, 2, "seed", "N", "starting value of the fault generator (default 1)", applySeed},

        {"Capture and replay:", 2, "capture", "FILE",
         "write every request received (answered or not)\n"
         "and every answer to FILE: pcap when its name ends\n"
         "in .pcap, else pcapng with a comment on each\n"
         "frame saying what became of it",
         fileName(&Options::captureFile)},
        {nullptr, 2, "capture-max", "SIZE",
         "begin a new file when FILE would pass SIZE (500kB,\n10MB, 1GB), keeping the last 10 files",
         applyCaptureMax},
        {nullptr, 2, "replay", "FILE",
         "answer each request with the reply that followed\n"
         "the same request in the capture FILE (the latest),\n"
         "silence where the capture had none",
         fileName(&Options::replayFile)},
        {nullptr, 2, "replay-order", nullptr,
         "the replies to a request in the order captured,\none each time it comes (the last one again after)",
         setFlag(&Options::replayOrder)},
        {nullptr, 2, "replay-timing", nullptr, "each reply as late as it came in the capture",
         setFlag(&Options::replayTiming)},
        {nullptr, 2, "replay-unknown", "exception|silence",
         "what a request the capture never had gets:\n"
         "exception 4, server device failure (default), or\n"
         "no answer",
         applyReplayUnknown},

        {"", 2, "verbose", nullptr, "log each request and answer in hexadecimal", setFlag(&Options::verbose)},
        {nullptr, 2, "help", nullptr, "show this text", setFlag(&Options::help)},
        {nullptr, 2, "version", nullptr, "show the version", setFlag(&Options::version)},
    };
    return table;
}

// getopt_long's value for a row: its index past the range of short options.
constexpr int kFirstOptionValue = 1000;

// Gives row i the value kFirstOptionValue + i: the first row, pty, is 1000 and device 1001. The
// null flag pointer makes getopt_long return that value instead of storing it.
std::vector<option> longOptions()
{
    std::vector<option> options;
    const std::vector<OptionRow> &table = optionTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        options.push_back({table[i].name, table[i].value ? required_argument : no_argument, nullptr,
                           kFirstOptionValue + static_cast<int>(i)});
    // getopt_long takes no length; it stops at this row of zeros.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The help column: a synopsis that reaches it puts its help on the next line.
constexpr std::size_t kHelpColumn = 27;

std::string helpText()
{
    std::string text = "Usage: qx768-sim [options]\n"
                       "A Modbus slave that simulates a QX768 PLC: every area of the PLC's map, one\n"
                       "memory per station, in Modbus RTU on a pseudo-terminal, a serial port or\n"
                       "TCP, or in Modbus TCP.\n";
    for (const OptionRow &row : optionTable()) {
        // A null section prints nothing, "" prints the blank line alone, and a heading prints a
        // blank line and itself.
        if (row.section != nullptr)
            text += std::string("\n") + row.section + (*row.section ? "\n" : "");
        std::string synopsis = std::string(row.indent, ' ') + "--" + row.name;
        if (row.value != nullptr)
            synopsis += std::string(" ") + row.value;
        // A synopsis of 27 characters or more moves its help to the next line, so at least one
        // space always separates the two. "  --pty" has 7 and is padded with 20 spaces; "
        // --modbus-tcp-listen [ADDR:]PORT" has 33 and stands alone.
        text += synopsis.size() < kHelpColumn ? synopsis + std::string(kHelpColumn - synopsis.size(), ' ')
                                              : synopsis + "\n" + std::string(kHelpColumn, ' ');
        for (const char *c = row.help; *c != '\0'; ++c)
            text += *c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, *c);
        text += '\n';
    }
    return text;
}

std::string unknownOption(char **argv)
{
    // For an option it knows but whose value is missing, getopt_long leaves the option's value in
    // optopt; for an unknown long name it leaves 0. By then optind has moved past the argument,
    // hence the - 1.
    return optopt ? std::string("unknown option or missing value: ") + argv[optind - 1]
                  : std::string("unknown option: ") + argv[optind - 1];
}

// Reads every option into p; false with the message of the first bad one.
bool readOptions(int argc, char **argv, Parsing &p, std::string &error)
{
    static const std::vector<option> options = longOptions();
    const std::vector<OptionRow> &table = optionTable();
    // Keeps getopt_long from printing to stderr itself; the message goes back through error
    // instead.
    opterr = 0;
    // getopt's position is global, so it is set back for a parse that is not the first in the
    // process.
    optind = 1;
    for (;;) {
        const int c = getopt_long(argc, argv, "", options.data(), nullptr);
        if (c == -1)
            return true;
        const std::size_t row = static_cast<std::size_t>(c - kFirstOptionValue);
        // An error comes back as '?', which is below kFirstOptionValue. The subtraction above then
        // wraps to a huge index, and this test must come before the table is touched.
        if (c < kFirstOptionValue || row >= table.size()) {
            error = unknownOption(argv);
            return false;
        }
        const std::string arg = optarg ? optarg : "";
        if (!table[row].apply(p, arg)) {
            // The name comes from the row, so an abbreviated option, which getopt_long accepts
            // when it is unambiguous, is reported in full. p.why cannot be left over from an
            // earlier option, as it is set only by a failure that ends the parse.
            error = "bad value '" + arg + "' for --" + table[row].name + (p.why.empty() ? "" : ": " + p.why);
            return false;
        }
    }
}

bool checkOneTransport(const Parsing &p, std::string &error)
{
    if (p.transports > 1) {
        error = "choose one transport: --pty, --device, --tcp-listen or --modbus-tcp-listen";
        return false;
    }
    return true;
}

// The stations and framing options the chosen transport can carry.
bool checkFitsTransport(const Options &o, std::string &error)
{
    // Tested after the whole line is read, so --stations 250 may stand before or after
    // --modbus-tcp-listen.
    if (o.transport != Transport::ModbusTcpListen &&
        std::any_of(o.stations.begin(), o.stations.end(), [](int s) { return s > kMaxStation; })) {
        error = "stations above " + std::to_string(kMaxStation) + " are Modbus TCP unit ids: they need --modbus-tcp-listen";
        return false;
    }
    if (o.transport == Transport::ModbusTcpListen && (o.recordFraming || o.echo)) {
        // With both options given, only --record-framing is named.
        error = std::string(o.recordFraming ? "--record-framing" : "--echo") + " does not apply to Modbus TCP";
        return false;
    }
    return true;
}

bool checkHostSettingsOnPty(const Options &o, std::string &error)
{
    if (o.checkHostSettings && o.transport != Transport::Pty) {
        error = "--check-host-settings needs --pty: a real line's settings are the line's";
        return false;
    }
    return true;
}

bool checkCaptureAndReplay(const Options &o, std::string &error)
{
    if (o.captureMax > 0 && o.captureFile.empty()) {
        error = "--capture-max needs --capture";
        return false;
    }
    // These two only change how a replay runs, so they mean nothing without a file to replay.
    if (o.replayFile.empty() && (o.replayOrder || o.replayTiming)) {
        error = std::string(o.replayOrder ? "--replay-order" : "--replay-timing") + " needs --replay";
        return false;
    }
    // The first test matters: with neither option given both names are empty and would compare
    // equal.
    if (!o.replayFile.empty() && o.replayFile == o.captureFile) {
        error = "--capture would overwrite the file --replay reads";
        return false;
    }
    return true;
}

} // namespace

const char *usage()
{
    // Static, so the returned pointer stays valid until the program ends and the text is put
    // together only once.
    static const std::string text = helpText();
    return text.c_str();
}

// Values go straight into o, so after a false return it may hold part of the line and should not
// be used. Options not named keep what o held on entry.
bool parseOptions(int argc, char **argv, Options &o, std::string &error)
{
    Parsing p{o, 0, {}};
    if (!readOptions(argc, argv, p, error))
        return false;
    // Once the options are read, optind is the index of the first argument that is not one; the
    // program takes none, so that one is reported.
    if (optind < argc) {
        error = std::string("unexpected argument: ") + argv[optind];
        return false;
    }
    // The order of the checks decides which message a line with several faults gets.
    return checkOneTransport(p, error) && checkCaptureAndReplay(o, error) && checkFitsTransport(o, error) &&
           checkHostSettingsOnPty(o, error);
}

} // namespace sim
