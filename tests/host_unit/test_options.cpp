// qx768-poll's command line: the line chosen, the stations, the writes, and
// the messages of what is refused.
#include "cli/options.h"
#include "line/unit_zero.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <functional>

using namespace host;

namespace {

struct Parsed {
    bool ok = false;
    PollOptions options;
    QString error;
    int status = 0;
};

Parsed parse(const char *arguments)
{
    Parsed p;
    QStringList args{qs("qx768-poll")};
    for (const QString &a : qs(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        args << a;
    p.ok = parsePollOptions(args, p.options, p.error, p.status);
    return p;
}

TEST(Options, Lines)
{
    const struct {
        const char *name;
        const char *args;
        const char *host; // null: no TCP peer
        int port;
        bool modbusTcp;
        const char *device;
        bool simulate;
    } cases[] = {
        {"tcp", "--tcp plc.local:4001", "plc.local", 4001, false, "", false},
        {"tcp_ipv6_last_colon", "--tcp ::1:4001", "::1", 4001, false, "", false},
        {"tcp_ipv6_bracketed", "--tcp [::1]:4001", "::1", 4001, false, "", false},
        {"modbus_tcp_default_port", "--modbus-tcp 10.0.0.5", "10.0.0.5", 502, true, "", false},
        {"modbus_tcp_port", "--modbus-tcp 10.0.0.5:1502", "10.0.0.5", 1502, true, "", false},
        {"modbus_tcp_ipv6", "--modbus-tcp fe80::1", "fe80::1", 502, true, "", false},
        {"modbus_tcp_ipv6_bracketed", "--modbus-tcp [fe80::1]:1502", "fe80::1", 1502, true, "", false},
        {"gateway_as_argument", "gw.local:1502", "gw.local", 1502, true, "", false},
        {"device_as_argument", "/dev/ttyUSB0", nullptr, 0, false, "/dev/ttyUSB0", false},
        {"device", "--device /dev/ttyS1", nullptr, 0, false, "/dev/ttyS1", false},
        {"simulate", "--simulate", nullptr, 0, false, "", true},
        // The plan of a scan sends nothing: it needs no line.
        {"plan_without_a_line", "--plan -v 7:1:1", nullptr, 0, false, "", false},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << c.name << ": " << p.error.toStdString();
        EXPECT_EQ(p.options.line.tcpHost, qs(c.host ? c.host : "")) << c.name;
        EXPECT_EQ(p.options.line.tcpPort, c.port) << c.name;
        EXPECT_EQ(p.options.line.modbusTcp, c.modbusTcp) << c.name;
        EXPECT_EQ(p.options.line.device, qs(c.device)) << c.name;
        EXPECT_EQ(p.options.simulate, c.simulate) << c.name;
    }
}

TEST(Options, Refused)
{
    const struct {
        const char *name;
        const char *args;
        const char *error;
    } cases[] = {
        {"tcp_without_port", "--tcp plc.local", "--tcp plc.local: expected HOST:PORT"},
        {"tcp_port_zero", "--tcp plc.local:0", "--tcp plc.local:0: expected HOST:PORT"},
        {"tcp_without_host", "--tcp :502", "--tcp :502: expected HOST:PORT"},
        {"modbus_tcp_bad_port", "--modbus-tcp gw:70000",
         "--modbus-tcp gw:70000: expected HOST[:PORT], the port 1 to 65535"},
        {"modbus_tcp_no_host", "--modbus-tcp :502", "--modbus-tcp :502: expected HOST[:PORT]"},
        {"modbus_tcp_junk_after_bracket", "--modbus-tcp [::1]x", "--modbus-tcp [::1]x: expected HOST[:PORT]"},
        {"two_lines", "--tcp a:1 --simulate", "choose one line: a device, --device, --tcp, --modbus-tcp or --simulate"},
        {"rs485_on_tcp", "--tcp a:1 --rs485", "--rs485 needs --device"},
        {"modbus_tcp_record_framing", "--modbus-tcp gw --record-framing",
         "--modbus-tcp carries Modbus requests only: not with --record-framing"},
        // A serial line's stations end at 247 (Modbus TCP unit ids at 255).
        {"station_beyond_247", "-a 248", "station 248: the stations of a serial line are 0 to 247"},
        {"station_beyond_255", "-a 256", "--station: '256' is not a number from 0 to 255"},
        {"reads_of_the_broadcast", "-a 0 -v 7:1:1",
         "7:1 (area 7, address 1) reads station 0: that is the broadcast address, to which no station replies; "
         "name a station from 1 to 247"},
        {"write_station_beyond_247", "--write 7:1@248=5", "station 248: the stations of a serial line are 0 to 247"},
        {"write_station_beyond_255", "--write 7:1@256=5", "--write 7:1@256=5: expected area:address[@station]="},
        {"write_area_10", "--write 10:1=5", "--write 10:1=5: expected area:address[@station]="},
        {"write_without_value", "--write 7:1=", "--write 7:1=: expected area:address[@station]="},
        {"write_bit_beyond_15", "--write hr:10.16=1", "--write hr:10.16=1: the bit after the dot is 0 to 15"},
        {"write_function_unknown", "--write-function 3", "--write-function: '3' is not 5 or 15 (coils), 6 or 16"},
        {"write_function_twice_for_coils", "--write-function 5,15",
         "--write-function: 5 and 15 both for coils: one function each for coils and registers"},
        {"variable_station_beyond_247", "-v 7:1:1@248", "station 248: the stations of a serial line are 0 to 247"},
        {"variable_station_beyond_255", "-v 7:1:1@256", "-v 7:1:1@256: station must be 0 to 255"},
        {"unknown_option", "--frobnicate", "unknown option '--frobnicate'"},
        // No line is no line: never the simulator unasked.
        {"no_line", "", "no line given: name a serial port or Modbus TCP gateway"},
        {"no_line_with_variables", "-v 7:1:1 --once --json", "no line given"},
        {"no_line_with_table", "-t 4 -r 1 -c 2", "no line given"},
        {"scan_from_0", "--scan 0-3 --simulate", "--scan: '0-3' is not FIRST-LAST, stations from 1 to 255"},
        {"scan_backwards", "--scan 9-5 --simulate", "--scan: '9-5' is not FIRST-LAST"},
        {"scan_serial_beyond_247", "--scan 1-255 /dev/ttyS0", "--scan 1-255: the stations of a serial line end at 247"},
        {"two_modes", "--scan --probe --simulate", "choose one of --scan, --scan-serial, --report-id, --identify"},
        {"probe_writes_alone", "--probe-writes --simulate", "--probe-writes needs --probe"},
        {"scan_serial_on_tcp", "--scan-serial --modbus-tcp gw", "--scan-serial sweeps the settings of a serial port"},
        {"count_and_once", "-C 3 -1 --simulate -v 7:1:1", "-C and -1 both say how many scans"},
        {"a_mode_with_writes", "-u --write 7:1=5 --simulate", "--report-id is a mode of its own"},
        {"a_mode_with_a_csv_log", "--scan --csv c.csv --simulate", "--scan is a mode of its own"},
        {"a_mode_while_listening", "--probe --listen /dev/ttyS0", "--probe is a mode of its own"},
        {"count_zero", "-C 0 --simulate", "-C: '0' is not a number from 1"},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_TRUE(p.error.startsWith(qs(c.error))) << c.name << ": " << p.error.toStdString();
        EXPECT_EQ(p.status, ExitBadOptions) << c.name;
    }
}

// Options that need or exclude another, and which of several faults is named:
// the line before the pairs, the pairs before the variables, the variables
// before the northbound outputs.
TEST(Options, RefusedPairsAndTheFirstFault)
{
    const struct {
        const char *name;
        const char *args;
        const char *error;
        int status;
    } cases[] = {
        {"value_missing", "/dev/ttyS0 --baud", "--baud needs a value", ExitBadOptions},
        {"http_writes_without_http", "/dev/ttyS0 --http-writes", "--http-writes needs --http", ExitBadOptions},
        {"token_file_without_http", "/dev/ttyS0 --http-token-file t", "--http-token-file needs --http", ExitBadOptions},
        {"exact_record_framing", "/dev/ttyS0 --exact --record-framing",
         "--exact makes Modbus requests: not with --record-framing", ExitBadOptions},
        {"write_function_record_framing", "/dev/ttyS0 --write-function 16 --record-framing",
         "--write-function makes Modbus requests: not with --record-framing", ExitBadOptions},
        {"modbus_tcp_echo", "--modbus-tcp gw --echo", "--modbus-tcp carries Modbus requests only: not with --echo",
         ExitBadOptions},
        {"influx_stdout_json", "/dev/ttyS0 --influx-stdout --json",
         "--influx-stdout takes standard output: not with --json", ExitBadOptions},
        {"influx_stdout_interactive", "/dev/ttyS0 --influx-stdout --interactive",
         "--influx-stdout takes standard output: not with --interactive", ExitBadOptions},
        {"tag_file_unreadable", "--tags /nonexistent/tags.csv /dev/ttyS0", "/nonexistent/tags.csv: cannot read",
         ExitTagFile},
        {"extra_argument_before_bad_value", "/dev/ttyS0 extra --baud x", "unexpected argument 'extra'", ExitBadOptions},
        {"line_before_pairs", "--tcp a:1 --simulate --capture-max 1MB", "choose one line", ExitBadOptions},
        {"pairs_before_tag_files", "/dev/ttyS0 --capture-max 1MB --tags /nonexistent/tags.csv",
         "--capture-max needs --capture", ExitBadOptions},
        {"tag_files_before_northbound", "/dev/ttyS0 --tags /nonexistent/tags.csv --influx-stdout --json",
         "/nonexistent/tags.csv: cannot read", ExitTagFile},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_TRUE(p.error.startsWith(qs(c.error))) << c.name << ": " << p.error.toStdString();
        EXPECT_EQ(p.status, c.status) << c.name;
    }
}

TEST(Options, FindingADevice)
{
    using D = PollOptions::Discovery;
    const struct {
        const char *name;
        const char *args;
        D mode;
        int first, last;
        const char *device;
    } cases[] = {
        {"scan_every_station", "--scan --simulate", D::Scan, 1, 247, ""},
        {"scan_a_range", "--scan 5-9 --simulate", D::Scan, 5, 9, ""},
        {"scan_one_station_after_equals", "--scan=7 --simulate", D::Scan, 7, 7, ""},
        {"scan_then_the_device", "--scan /dev/ttyUSB0", D::Scan, 1, 247, "/dev/ttyUSB0"},
        {"scan_last_word", "/dev/ttyUSB0 --scan", D::Scan, 1, 247, "/dev/ttyUSB0"},
        {"scan_unit_ids_through_a_gateway", "--scan 1-255 --modbus-tcp gw", D::Scan, 1, 255, ""},
        {"mbpoll_u", "-u -a 17 /dev/ttyUSB0", D::ReportId, 1, 247, "/dev/ttyUSB0"},
        {"identify", "--identify --simulate", D::Identify, 1, 247, ""},
        {"probe_with_writes", "--probe --probe-writes --simulate", D::Probe, 1, 247, ""},
        {"scan_serial", "--scan-serial --device /dev/ttyS1", D::ScanSerial, 1, 247, "/dev/ttyS1"},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << c.name << ": " << p.error.toStdString();
        EXPECT_EQ(p.options.discovery, c.mode) << c.name;
        EXPECT_EQ(p.options.scanFirst, c.first) << c.name;
        EXPECT_EQ(p.options.scanLast, c.last) << c.name;
        EXPECT_EQ(p.options.line.device, qs(c.device)) << c.name;
    }
    EXPECT_FALSE(parse("--scan --simulate").options.timeoutGiven);
    EXPECT_TRUE(parse("--scan --simulate -o 0.05").options.timeoutGiven);
    EXPECT_EQ(parse("--scan --simulate --timeout 20ms").options.line.responseTimeoutMs, 20);
    EXPECT_EQ(parse("-C 3 --simulate -v 7:1:1").options.polls, 3);
    EXPECT_TRUE(parse("--probe-writes --probe --simulate").options.probeWrites);
}

TEST(Options, StationsAndWrites)
{
    const Parsed several = parse("-a 3,1,3 --simulate");
    ASSERT_TRUE(several.ok) << several.error.toStdString();
    EXPECT_EQ(several.options.station, 3);
    EXPECT_EQ(several.options.stations, (QList<int>{3, 1}));

    const Parsed writes = parse("--write 7:10@2=1,2 --write hr:101=7 --write 1:5=1 --simulate");
    ASSERT_TRUE(writes.ok) << writes.error.toStdString();
    ASSERT_EQ(writes.options.writes.size(), 3);
    const WriteOption &a = writes.options.writes.at(0);
    EXPECT_EQ(a.area, 7);
    EXPECT_EQ(a.address, 10);
    EXPECT_EQ(a.station, 2);
    EXPECT_EQ(a.values, (QStringList{qs("1"), qs("2")}));
    EXPECT_EQ(a.typed, qs("7:10@2"));
    // Holding register 101 is element 101 of area 7 (Modbus address 100).
    EXPECT_EQ(writes.options.writes.at(1).area, 7);
    EXPECT_EQ(writes.options.writes.at(1).address, 101);
    EXPECT_EQ(writes.options.writes.at(1).station, -1);
    EXPECT_EQ(writes.options.writes.at(2).area, 1);

    // Bit 3 inside holding register 10 of station 2, and a function each for coils and registers.
    const Parsed bit = parse("--write hr:10.3@2=1 --write-function 15,6 --simulate");
    ASSERT_TRUE(bit.ok) << bit.error.toStdString();
    EXPECT_EQ(bit.options.writes.at(0).address, 10);
    EXPECT_EQ(bit.options.writes.at(0).station, 2);
    EXPECT_EQ(bit.options.writes.at(0).bitMask, 0x0008);
    EXPECT_EQ(bit.options.writeFunctionCoils, 15);
    EXPECT_EQ(bit.options.writeFunctionRegisters, 6);
}

// Through Modbus TCP unit 0 answers: the driver reads it under a stand-in
// station that nothing else names, which the line puts on the wire as unit 0.
TEST(Options, UnitZeroThroughModbusTcp)
{
    struct Case {
        const char *name;
        const char *arguments;
        int standIn; // -1: none needed
        int station;
        QList<int> stations;
        QList<int> variableStations;
    };
    const Case cases[] = {
        {"serial_unit_1", "--device /dev/null -a 1 -v 7:1:1", -1, 1, {}, {-1}},
        {"tcp_unit_0", "--modbus-tcp 127.0.0.1 -a 0 -v 7:1:1", 254, 254, {}, {-1}},
        {"tcp_variable_at_0", "--modbus-tcp 127.0.0.1 -a 5 -v 7:1:1@0", 254, 5, {}, {254}},
        {"tcp_reserved_taken", "--modbus-tcp 127.0.0.1 -a 0,254,253 -v 7:1:1", 252, 252, {252, 254, 253},
         {252, 254, 253}},
        {"tcp_unit_255_kept", "--modbus-tcp 127.0.0.1 -a 255 -v 7:1:1", -1, 255, {}, {-1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.arguments);
        ASSERT_TRUE(p.ok) << p.error.toStdString();
        EXPECT_EQ(p.options.line.unitZeroStation, c.standIn);
        EXPECT_EQ(p.options.station, c.station);
        if (!c.stations.isEmpty()) {
            EXPECT_EQ(p.options.stations, c.stations);
        }
        QList<int> got;
        for (const Variable &v : p.options.variables)
            got << v.station;
        EXPECT_EQ(got, c.variableStations);
    }

    const Parsed write = parse("--modbus-tcp 127.0.0.1 -a 0 --write 7:1=5");
    ASSERT_TRUE(write.ok) << write.error.toStdString();
    EXPECT_EQ(write.options.writes.at(0).station, -1);
    const Parsed writeAt = parse("--modbus-tcp 127.0.0.1 -a 0 --write 7:1@0=5");
    ASSERT_TRUE(writeAt.ok) << writeAt.error.toStdString();
    EXPECT_EQ(writeAt.options.writes.at(0).station, 254);

    // Every unit id named: none is left for unit 0.
    const Parsed full = parse("--modbus-tcp 127.0.0.1 -a 0:255 -v 7:1:1");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.error, qs("unit 0 and every unit id from 1 to 255 are named: the driver needs one of them free "
                             "for unit 0"));
}

TEST(UnitZero, StandInChoiceAndShownStation)
{
    QList<int> reserved;
    for (int s = 248; s <= 254; ++s)
        reserved << s;
    QList<int> all = reserved;
    all << 255;
    QList<int> every;
    for (int s = 0; s <= 255; ++s)
        every << s;
    EXPECT_EQ(unit_zero::pickStandIn({0, 1}), 254);
    EXPECT_EQ(unit_zero::pickStandIn(reserved), 255);
    EXPECT_EQ(unit_zero::pickStandIn(all), 247);
    EXPECT_EQ(unit_zero::pickStandIn(every), -1);

    EXPECT_EQ(unit_zero::shown(254), 254);
    unit_zero::setStandIn(254);
    EXPECT_EQ(unit_zero::shown(254), 0);
    EXPECT_EQ(unit_zero::shown(253), 253);
    unit_zero::setStandIn(-1);
    EXPECT_EQ(unit_zero::shown(254), 254);
}

} // namespace

namespace {

// --listen names the line and sends nothing: what would send, or an output
// it does not make, is refused rather than ignored.
TEST(Options, Listening)
{
    const Parsed p = parse("--listen /dev/ttyS1 -v hr:1:2 --json --capture l.pcapng");
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_TRUE(p.options.listen);
    EXPECT_EQ(p.options.line.device, qs("/dev/ttyS1"));
    EXPECT_EQ(p.options.variables.size(), 1);
    const Parsed tcp = parse("--listen 192.0.2.10:4001");
    ASSERT_TRUE(tcp.ok) << tcp.error.toStdString();
    EXPECT_TRUE(tcp.options.listen);
    EXPECT_EQ(tcp.options.line.tcpHost, qs("192.0.2.10"));
    EXPECT_EQ(tcp.options.line.tcpPort, 4001);
    EXPECT_FALSE(tcp.options.line.modbusTcp);

    const struct {
        const char *name;
        const char *args;
        const char *error;
    } refused[] = {
        {"another_line", "--listen /dev/ttyS1 --simulate", "--listen sends nothing and shows frames, JSON and a capture: not with another line"},
        {"a_device_too", "/dev/ttyS0 --listen /dev/ttyS1", "--listen sends nothing and shows frames, JSON and a capture: not with another line"},
        {"write", "--listen /dev/ttyS1 --write hr:1=5", "--listen sends nothing and shows frames, JSON and a capture: not with writes"},
        {"mbpoll_write", "--listen /dev/ttyS1 -t 4 -r 1 5", "--listen sends nothing and shows frames, JSON and a capture: not with writes"},
        {"once", "--listen /dev/ttyS1 --once", "--listen sends nothing and shows frames, JSON and a capture: not with --once"},
        {"read_once", "--listen /dev/ttyS1 --read-once hr:1:1", "--listen sends nothing and shows frames, JSON and a capture: not with --read-once"},
        {"csv", "--listen /dev/ttyS1 --csv x.csv", "--listen sends nothing and shows frames, JSON and a capture: not with --csv"},
        {"http", "--listen /dev/ttyS1 --http 8080", "--listen sends nothing and shows frames, JSON and a capture: not with --http"},
        {"record_framing", "--listen /dev/ttyS1 --record-framing", "--listen sends nothing and shows frames, JSON and a capture: not with --record-framing"},
        {"without_device", "--listen", "--listen needs a value"},
        {"neither_path_nor_endpoint", "--listen ttyUSB0", "--listen ttyUSB0: expected a serial device (a path) or HOST:PORT"},
        {"a_gateway_too", "--listen gw:4001 --modbus-tcp gw", "--listen sends nothing and shows frames, JSON and a capture: not with another line"},
    };
    for (const auto &c : refused) {
        const Parsed r = parse(c.args);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_TRUE(r.error.startsWith(qs(c.error))) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(r.status, ExitBadOptions) << c.name;
    }
}

} // namespace
