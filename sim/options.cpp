#include "options.h"

#include "capture/capture_size.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <getopt.h>
#include <set>

namespace sim {

namespace {

bool toInt(const char *text, long low, long high, int &out)
{
    char *end = nullptr;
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
    if (end == text || *end != '\0' || !(v >= 0.0 && v <= 1.0))
        return false;
    out = v;
    return true;
}

bool parseStations(const std::string &text, std::vector<int> &stations)
{
    stations.clear();
    std::set<int> seen;
    std::size_t pos = 0;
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

} // namespace

const char *usage()
{
    return "Usage: qx768-sim [options]\n"
           "A Modbus slave that simulates a QX768 PLC: every area of the PLC's map, one\n"
           "memory per station, in Modbus RTU on a pseudo-terminal, a serial port or\n"
           "TCP, or in Modbus TCP.\n"
           "\n"
           "Transport (one of):\n"
           "  --pty                    create a pseudo-terminal (default); its path is the\n"
           "                           first line printed\n"
           "  --device PATH            serve a serial port\n"
           "      --baud N             baud rate (default 19200)\n"
           "      --parity N|E|O       parity (default E)\n"
           "      --data-bits 7|8      data bits (default 8)\n"
           "      --stop-bits 1|2      stop bits (default 1)\n"
           "  --tcp-listen [ADDR:]PORT RTU frames over TCP; ADDR defaults to 127.0.0.1\n"
           "  --modbus-tcp-listen [ADDR:]PORT\n"
           "                           Modbus TCP (the unit id is the station); ADDR\n"
           "                           defaults to 127.0.0.1; with port 0 the system\n"
           "                           chooses, and the first line printed says which\n"
           "  --max-connections N      TCP clients at once (default 8): a new one closes\n"
           "                           the one idle the longest\n"
           "  --idle-timeout S         close a TCP client idle for S seconds (default 60;\n"
           "                           0: never)\n"
           "\n"
           "Stations:\n"
           "  --station N              answer as station N (default 1)\n"
           "  --stations LIST          answer as each station of LIST (1,2,5), each with\n"
           "                           its own memory; station 0 is executed by all and\n"
           "                           answered by none\n"
           "  --record-framing         accept the record framing instead of RTU requests\n"
           "                           (serial line and --tcp-listen only)\n"
           "  --tcp-units device|gateway\n"
           "                           Modbus TCP units 0 and 255: the device itself, the\n"
           "                           first station (default), or as a gateway takes them:\n"
           "                           0 the broadcast, 255 a unit id like any other;\n"
           "                           stations up to 255 on Modbus TCP\n"
           "\n"
           "Memory, in Modbus addresses from 0 (a request beyond it gets an exception):\n"
           "  --coils N                default 32048 (areas 1, 2 and 4)\n"
           "  --discrete-inputs N      default 14096 (areas 0 and 3)\n"
           "  --holding-registers N    default 23048 (areas 6, 7 and 9)\n"
           "  --input-registers N      default 7048 (areas 5 and 8)\n"
           "  --memory FILE            initial values and moving signals from FILE, over\n"
           "                           the test pattern: lines TABLE:REF[@S][:FORMAT] =\n"
           "                           VALUE[,...] or = counter START STEP PERIOD, ramp LOW\n"
           "                           HIGH PERIOD, sine MEAN AMPLITUDE PERIOD\n"
           "\n"
           "Faults, applied per request like a noisy cable:\n"
           "  --drop P                 give no answer with probability P (0..1)\n"
           "  --corrupt P              change one byte of the answer\n"
           "  --truncate P             cut the answer short\n"
           "  --garbage P              send stray bytes after the answer\n"
           "  --delay MS               answer MS milliseconds late\n"
           "  --echo                   repeat each request on the line before answering, as\n"
           "                           a two-wire RS-485 adapter without echo suppression\n"
           "                           (serial line and --tcp-listen only)\n"
           "  --seed N                 starting value of the fault generator (default 1)\n"
           "\n"
           "Capture and replay:\n"
           "  --capture FILE           write every request received (answered or not)\n"
           "                           and every answer to FILE: pcap when its name ends\n"
           "                           in .pcap, else pcapng with a comment on each\n"
           "                           frame saying what became of it\n"
           "  --capture-max SIZE       begin a new file when FILE would pass SIZE (500kB,\n"
           "                           10MB, 1GB), keeping the last 10 files\n"
           "  --replay FILE            answer each request with the reply that followed\n"
           "                           the same request in the capture FILE (the latest),\n"
           "                           silence where the capture had none\n"
           "  --replay-order           the replies to a request in the order captured,\n"
           "                           one each time it comes (the last one again after)\n"
           "  --replay-timing          each reply as late as it came in the capture\n"
           "  --replay-unknown exception|silence\n"
           "                           what a request the capture never had gets:\n"
           "                           exception 4, server device failure (default), or\n"
           "                           no answer\n"
           "\n"
           "  --verbose                log each request and answer in hexadecimal\n"
           "  --help                   show this text\n"
           "  --version                show the version\n";
}

bool parseOptions(int argc, char **argv, Options &o, std::string &error)
{
    enum {
        OptPty = 1000, OptDevice, OptBaud, OptParity, OptDataBits, OptStopBits, OptTcp, OptStation, OptStations,
        OptRecord, OptDrop, OptCorrupt, OptTruncate, OptGarbage, OptDelay, OptSeed, OptVerbose, OptHelp, OptCoils, OptDiscrete, OptHolding, OptInput, OptEcho, OptModbusTcp,
        OptMemory, OptVersion, OptCapture, OptCaptureMax, OptReplay, OptReplayOrder, OptReplayTiming, OptReplayUnknown,
        OptTcpUnits, OptMaxConnections, OptIdleTimeout
    };
    static const option longOptions[] = {
        {"pty", no_argument, nullptr, OptPty},
        {"device", required_argument, nullptr, OptDevice},
        {"baud", required_argument, nullptr, OptBaud},
        {"parity", required_argument, nullptr, OptParity},
        {"data-bits", required_argument, nullptr, OptDataBits},
        {"stop-bits", required_argument, nullptr, OptStopBits},
        {"tcp-listen", required_argument, nullptr, OptTcp},
        {"modbus-tcp-listen", required_argument, nullptr, OptModbusTcp},
        {"station", required_argument, nullptr, OptStation},
        {"stations", required_argument, nullptr, OptStations},
        {"record-framing", no_argument, nullptr, OptRecord},
        {"drop", required_argument, nullptr, OptDrop},
        {"corrupt", required_argument, nullptr, OptCorrupt},
        {"truncate", required_argument, nullptr, OptTruncate},
        {"garbage", required_argument, nullptr, OptGarbage},
        {"delay", required_argument, nullptr, OptDelay},
        {"seed", required_argument, nullptr, OptSeed},
        {"verbose", no_argument, nullptr, OptVerbose},
        {"help", no_argument, nullptr, OptHelp},
        {"coils", required_argument, nullptr, OptCoils},
        {"echo", no_argument, nullptr, OptEcho},
        {"discrete-inputs", required_argument, nullptr, OptDiscrete},
        {"holding-registers", required_argument, nullptr, OptHolding},
        {"input-registers", required_argument, nullptr, OptInput},
        {"memory", required_argument, nullptr, OptMemory},
        {"version", no_argument, nullptr, OptVersion},
        {"capture", required_argument, nullptr, OptCapture},
        {"capture-max", required_argument, nullptr, OptCaptureMax},
        {"replay", required_argument, nullptr, OptReplay},
        {"replay-order", no_argument, nullptr, OptReplayOrder},
        {"replay-timing", no_argument, nullptr, OptReplayTiming},
        {"replay-unknown", required_argument, nullptr, OptReplayUnknown},
        {"tcp-units", required_argument, nullptr, OptTcpUnits},
        {"max-connections", required_argument, nullptr, OptMaxConnections},
        {"idle-timeout", required_argument, nullptr, OptIdleTimeout},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    optind = 1;
    int transports = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, "", longOptions, nullptr);
        if (c == -1)
            break;
        const std::string arg = optarg ? optarg : "";
        bool ok = true;
        switch (c) {
        case OptPty: o.transport = Transport::Pty; ++transports; break;
        case OptDevice: o.transport = Transport::Device; o.device = arg; ok = !arg.empty(); ++transports; break;
        case OptBaud: ok = toInt(optarg, 50, 4000000, o.baud); break;
        case OptParity:
            ok = arg == "N" || arg == "E" || arg == "O";
            o.parity = ok ? arg[0] : 'N';
            break;
        case OptDataBits: ok = toInt(optarg, 7, 8, o.dataBits); break;
        case OptStopBits: ok = toInt(optarg, 1, 2, o.stopBits); break;
        case OptTcp: o.transport = Transport::TcpListen; ok = parseListen(arg, o); ++transports; break;
        case OptModbusTcp:
            o.transport = Transport::ModbusTcpListen;
            ok = parseListen(arg, o);
            ++transports;
            break;
        case OptStation: {
            int s = 0;
            ok = toInt(optarg, 1, kMaxTcpUnit, s);
            o.stations = {s};
            break;
        }
        case OptStations: ok = parseStations(arg, o.stations); break;
        case OptRecord: o.recordFraming = true; break;
        case OptDrop: ok = toProbability(optarg, o.drop); break;
        case OptCorrupt: ok = toProbability(optarg, o.corrupt); break;
        case OptTruncate: ok = toProbability(optarg, o.truncate); break;
        case OptGarbage: ok = toProbability(optarg, o.garbage); break;
        case OptDelay: ok = toInt(optarg, 0, kMaxDelayMs, o.delayMs); break;
        case OptSeed: {
            char *end = nullptr;
            const unsigned long v = std::strtoul(optarg, &end, 10);
            ok = end != optarg && *end == '\0';
            o.randomStart = static_cast<std::uint32_t>(v);
            break;
        }
        case OptVerbose: o.verbose = true; break;
        case OptHelp: o.help = true; break;
        case OptVersion: o.version = true; break;
        case OptMemory: o.memoryFile = arg; ok = !arg.empty(); break;
        case OptEcho: o.echo = true; break;
        case OptCoils: ok = toInt(optarg, 1, kMaxMemory, o.coils); break;
        case OptDiscrete: ok = toInt(optarg, 1, kMaxMemory, o.discreteInputs); break;
        case OptHolding: ok = toInt(optarg, 1, kMaxMemory, o.holdingRegisters); break;
        case OptInput: ok = toInt(optarg, 1, kMaxMemory, o.inputRegisters); break;
        case OptCapture: o.captureFile = arg; ok = !arg.empty(); break;
        case OptCaptureMax: {
            const std::optional<std::uint64_t> size = capture::parseCaptureSize(arg);
            ok = size.has_value();
            o.captureMax = size.value_or(0);
            break;
        }
        case OptReplay: o.replayFile = arg; ok = !arg.empty(); break;
        case OptReplayOrder: o.replayOrder = true; break;
        case OptReplayTiming: o.replayTiming = true; break;
        case OptReplayUnknown:
            ok = arg == "exception" || arg == "silence";
            o.replayUnknown = arg == "silence" ? ReplayUnknown::Silence : ReplayUnknown::Exception;
            break;
        case OptTcpUnits:
            ok = arg == "device" || arg == "gateway";
            o.tcpUnits = arg == "gateway" ? TcpUnits::Gateway : TcpUnits::Device;
            break;
        case OptMaxConnections: ok = toInt(optarg, 1, kMaxConnectionsLimit, o.maxConnections); break;
        case OptIdleTimeout: ok = toInt(optarg, 0, 86400, o.idleTimeoutS); break;
        case '?':
        default:
            error = optopt ? std::string("unknown option or missing value: ") + argv[optind - 1]
                           : std::string("unknown option: ") + argv[optind - 1];
            return false;
        }
        if (!ok) {
            const char *name = "?";
            for (const option *o2 = longOptions; o2->name != nullptr; ++o2)
                if (o2->val == c)
                    name = o2->name;
            error = "bad value '" + arg + "' for --" + name;
            return false;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected argument: ") + argv[optind];
        return false;
    }
    if (transports > 1) {
        error = "choose one transport: --pty, --device, --tcp-listen or --modbus-tcp-listen";
        return false;
    }
    if (o.captureMax > 0 && o.captureFile.empty()) {
        error = "--capture-max needs --capture";
        return false;
    }
    if (o.replayFile.empty() && (o.replayOrder || o.replayTiming)) {
        error = std::string(o.replayOrder ? "--replay-order" : "--replay-timing") + " needs --replay";
        return false;
    }
    if (!o.replayFile.empty() && o.replayFile == o.captureFile) {
        error = "--capture would overwrite the file --replay reads";
        return false;
    }
    if (o.transport != Transport::ModbusTcpListen &&
        std::any_of(o.stations.begin(), o.stations.end(), [](int s) { return s > kMaxStation; })) {
        error = "stations above " + std::to_string(kMaxStation) + " are Modbus TCP unit ids: they need --modbus-tcp-listen";
        return false;
    }
    if (o.transport == Transport::ModbusTcpListen && (o.recordFraming || o.echo)) {
        error = std::string(o.recordFraming ? "--record-framing" : "--echo") + " does not apply to Modbus TCP";
        return false;
    }
    return true;
}

} // namespace sim
