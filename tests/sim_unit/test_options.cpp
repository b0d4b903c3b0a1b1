// The simulator's command line: what each option sets, and which message a
// line with faults gets.
#include "options.h"

#include <functional>
#include <map>
#include <set>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok = false;
    sim::Options options;
    std::string error;
};

// Calls parseOptions as a main() would: the program's name first, then args, then the null pointer
// that closes argv. args is taken by value because the name is put in front of it and the parser
// gets writable pointers into its strings.
Parsed parse(std::vector<std::string> args)
{
    // The name goes in before the pointers are collected: an insert moves the strings, and a
    // pointer taken earlier would no longer point at its text. Without a name the first option
    // would stand in argv[0], the program's place.
    args.insert(args.begin(), "qx768-sim");
    std::vector<char *> argv;
    // By reference, since a copy's characters would be gone at the end of each turn.
    for (std::string &a : args)
        argv.push_back(a.data());
    // The closing null is not counted: args.size() is the argc, so {"--baud", "50"} gives argc 3
    // and four pointers, as in C.
    argv.push_back(nullptr);
    Parsed p;
    p.ok = sim::parseOptions(static_cast<int>(args.size()), argv.data(), p.options, p.error);
    return p;
}

// Each row gets Options of its own from parse(), so no row sees what an earlier one set. A row's
// check covers the fields it names and says nothing of the others.
TEST(SimOptions, EachOptionSetsItsOwnField)
{
    using sim::Options;
    const struct {
        const char *name;
        // Order within a row matters. A repeated --baud keeps the last value, 4000000 here, and
        // --station 3 replaces the list 1,2,5 rather than adding to it, while --refuse-function
        // collects: 6, 43, 6 leaves the set {6, 43}.
        std::vector<std::string> args;
        std::function<bool(const Options &)> holds;
    } cases[] = {
        {"no options: a pty, station 1", {}, [](const Options &o) {
             return o.transport == sim::Transport::Pty && o.stations == std::vector<int>{1};
         }},
        {"serial line", {"--device", "/dev/ttyS0", "--baud", "9600", "--parity", "O", "--data-bits", "7", "--stop-bits", "2"},
         [](const Options &o) {
             return o.transport == sim::Transport::Device && o.device == "/dev/ttyS0" && o.baud == 9600 &&
                    o.parity == 'O' && o.dataBits == 7 && o.stopBits == 2;
         }},
        {"the slowest and the fastest speed", {"--baud", "50", "--baud", "4000000"},
         [](const Options &o) { return o.baud == 4000000; }},
        {"tcp port alone keeps the loopback", {"--tcp-listen", "5020"}, [](const Options &o) {
             return o.transport == sim::Transport::TcpListen && o.listenAddress == "127.0.0.1" && o.listenPort == 5020;
         }},
        {"modbus tcp address split at the last colon", {"--modbus-tcp-listen", "::1:0"}, [](const Options &o) {
             // "::1:0" splits into "::1" and "0"; a split at the first colon would leave no
             // address. Port 0 is accepted.
             return o.transport == sim::Transport::ModbusTcpListen && o.listenAddress == "::1" && o.listenPort == 0;
         }},
        {"tcp clients", {"--max-connections", "64", "--idle-timeout", "0"},
         [](const Options &o) { return o.maxConnections == 64 && o.idleTimeoutS == 0; }},
        {"the last of --station and --stations wins", {"--stations", "1,2,5", "--station", "3"},
         [](const Options &o) { return o.stations == std::vector<int>{3}; }},
        {"stations in the order given", {"--stations", "5,2", "--modbus-tcp-listen", "0"},
         [](const Options &o) { return o.stations == std::vector<int>{5, 2}; }},
        {"unit ids above 247 on modbus tcp", {"--modbus-tcp-listen", "0", "--stations", "248,255", "--tcp-units", "gateway"},
         [](const Options &o) { return o.stations == std::vector<int>{248, 255} && o.tcpUnits == sim::TcpUnits::Gateway; }},
        {"framing and echo", {"--record-framing", "--echo"}, [](const Options &o) { return o.recordFraming && o.echo; }},
        {"memory sizes", {"--coils", "1", "--discrete-inputs", "2", "--holding-registers", "3", "--input-registers", "65536"},
         [](const Options &o) {
             // 65536 is a full table: 16-bit Modbus addresses run from 0 to 65535.
             return o.coils == 1 && o.discreteInputs == 2 && o.holdingRegisters == 3 && o.inputRegisters == 65536;
         }},
        {"faults", {"--drop", "0.25", "--corrupt", "1", "--truncate", "0", "--garbage", "0.5", "--delay", "60000"},
         [](const Options &o) {
             // 0, 0.25, 0.5 and 1 are exact in binary, so == can compare them; a value such as 0.1
             // would depend on the type it is kept in.
             return o.drop == 0.25 && o.corrupt == 1.0 && o.truncate == 0.0 && o.garbage == 0.5 && o.delayMs == 60000;
         }},
        {"a negative seed wraps as strtoul takes it", {"--seed", "-1"},
         [](const Options &o) { return o.randomStart == 0xFFFFFFFFu; }},
        {"capture with rotation", {"--capture", "a.pcapng", "--capture-max", "10MB"},
         [](const Options &o) { return o.captureFile == "a.pcapng" && o.captureMax == 10000000u; }},
        {"replay", {"--replay", "r.pcap", "--replay-order", "--replay-timing", "--replay-unknown", "silence"},
         [](const Options &o) {
             return o.replayFile == "r.pcap" && o.replayOrder && o.replayTiming &&
                    o.replayUnknown == sim::ReplayUnknown::Silence;
         }},
        {"flags after --opt=value", {"--memory=m.txt", "--verbose", "--help", "--version"},
         [](const Options &o) { return o.memoryFile == "m.txt" && o.verbose && o.help && o.version; }},
        {"a unique prefix names its option", {"--hold", "7"}, [](const Options &o) { return o.holdingRegisters == 7; }},
        {"identity objects by name and number, the last of one wins, empty removes",
         {"--identity", "vendor=ACME", "--identity", "0x80=Line 4=east", "--identity", "model-name=",
          "--identity", "0=Acme Corp"},
         [](const Options &o) {
             return o.profile.identity == std::map<int, std::string>{{0, "Acme Corp"}, {5, ""}, {0x80, "Line 4=east"}};
         }},
        {"refused functions", {"--refuse-function", "6", "--refuse-function", "43", "--refuse-function", "6"},
         [](const Options &o) { return o.profile.refusedFunctions == std::set<int>{6, 43}; }},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(c.args);
        // EXPECT, not ASSERT, lets the remaining rows run after a failure; the parser's message
        // shows why a line was refused.
        EXPECT_TRUE(p.ok) << c.name << ": " << p.error;
        EXPECT_TRUE(c.holds(p.options)) << c.name;
    }
}

// Messages are compared whole, so their wording is part of what is tested. Rows with several
// faults pin down which one is told: a bad value ends the parse before a later --bogus is seen,
// and the check for two transports comes before the one for --replay-order. The order of such
// checks is not the command line's: --replay-timing --replay-order complains of --replay-order.
TEST(SimOptions, TheFirstFaultNamesItself)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        // A std::string, because the identity row builds its message at run time. Its 245
        // characters are one too many: of the 253 bytes in a Modbus reply, 7 go to the header and
        // 2 to the object's number and length, which leaves 244.
        std::string error;
    } cases[] = {
        {"bad value names the long option", {"--hold", "0"}, "bad value '0' for --holding-registers"},
        {"empty file name", {"--capture="}, "bad value '' for --capture"},
        {"baud below the table", {"--baud", "49"}, "bad value '49' for --baud"},
#ifndef _WIN32
        {"a speed termios has no name for", {"--baud", "14400"},
         "bad value '14400' for --baud: a serial port here takes 50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, "
         "2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, "
         "1500000, 2000000, 2500000, 3000000, 3500000 or 4000000"},
#endif
        {"parity is one capital letter", {"--parity", "e"}, "bad value 'e' for --parity"},
        {"listen without an address", {"--tcp-listen", ":5020"}, "bad value ':5020' for --tcp-listen"},
        {"a station twice", {"--stations", "1,1"}, "bad value '1,1' for --stations"},
        {"seed with trailing text", {"--seed", "12x"}, "bad value '12x' for --seed"},
        {"ambiguous prefix", {"--stat", "3"}, "unknown option: --stat"},
        {"value missing", {"--baud"}, "unknown option or missing value: --baud"},
        {"a flag given a value", {"--echo=1"}, "unknown option or missing value: --echo=1"},
        {"the first bad option stops the parse", {"--drop", "2", "--bogus"}, "bad value '2' for --drop"},
        {"positional argument", {"--pty", "extra"}, "unexpected argument: extra"},
        {"two transports before the other checks", {"--pty", "--tcp-listen", "1", "--replay-order"},
         "choose one transport: --pty, --device, --tcp-listen or --modbus-tcp-listen"},
        {"capture size without a capture", {"--capture-max", "1MB"}, "--capture-max needs --capture"},
        {"replay order named first", {"--replay-timing", "--replay-order"}, "--replay-order needs --replay"},
        {"replay timing", {"--replay-timing"}, "--replay-timing needs --replay"},
        {"replay before stations", {"--replay", "x", "--capture", "x", "--stations", "248"},
         "--capture would overwrite the file --replay reads"},
        {"unit ids need modbus tcp", {"--stations", "1,248"},
         "stations above 247 are Modbus TCP unit ids: they need --modbus-tcp-listen"},
        {"record framing named before echo", {"--modbus-tcp-listen", "0", "--echo", "--record-framing"},
         "--record-framing does not apply to Modbus TCP"},
        {"echo on modbus tcp", {"--modbus-tcp-listen", "0", "--echo"}, "--echo does not apply to Modbus TCP"},
        {"identity without a text", {"--identity", "vendor"}, "bad value 'vendor' for --identity"},
        {"identity of an unknown name", {"--identity", "colour=red"}, "bad value 'colour=red' for --identity"},
        {"identity object past 255", {"--identity", "256=x"}, "bad value '256=x' for --identity"},
        {"a basic object cannot be removed", {"--identity", "revision="}, "bad value 'revision=' for --identity"},
        {"an object longer than a reply holds", {"--identity", "4=" + std::string(245, 'x')},
         "bad value '" + std::string(245, 'x').insert(0, "4=") + "' for --identity"},
        {"refuse an exception code", {"--refuse-function", "128"}, "bad value '128' for --refuse-function"},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name;
    }
}

} // namespace
