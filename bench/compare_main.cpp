// qx768_compare: three Modbus RTU masters against one libmodbus slave
// (qx768-sim) on one pseudo-terminal, in one run, taking turns in short
// rounds so that all see the same load of the machine:
//
//   driver loop  the smallest host over the driver's exports: ComCommunication,
//                write, read replyLength bytes, DataCom; no silence between
//                exchanges, as libmodbus keeps none
//   libmodbus    modbus_read_registers in a loop
//   qx768-poll   the reference host, polling one variable with no pause
//                (-l 0); its rate from the exchange counter under its table
//
// each reading 125 holding registers and
// 1 register; it prints exchanges per second and their ratios, medians over
// the rounds. Then, through a timestamping relay between two ptys, the gap
// from the end of each reply to the next request: of qx768-poll, and of a
// host that does nothing but sleep to reply end + t3.5 (1.75 ms, absolute
// deadline, low timer slack, a spin for the last 60 us), the least a host
// that keeps the Modbus silence can show on this line; and, for reference,
// of the two others. The t3.5 host's rate is the bound of any host that keeps
// the silence, so qx768-poll's rate on the pty is also shown against it, and
// CPU per exchange beside libmodbus's (the display, qx768-poll's main
// thread, apart) and beside the same host sleeping with no spin, what
// keeping the silence by a sleep costs in itself.
//
// Then Modbus TCP: qx768-poll, a libmodbus master and a pymodbus client
// against one `qx768-sim --modbus-tcp-listen` and against a pymodbus server,
// rate and CPU per exchange (each client's own, in nanoseconds: libmodbus's
// thread CPU clock, pymodbus's process CPU clock, qx768-poll's threads'
// schedstat), each with its spread over the rounds.
//
// bench/compare runs it with the programs of a build folder.
#include "driver_instance.h"
#include "libmodbus_master.h"
#include "poll_contender.h"
#include "process_cpu.h"
#include "pty_relay.h"
#include "rates.h"
#include "raw_line.h"
#include "server_process.h"
#include "tcp_clients.h"
#include "support/reference_crc16.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <modbus.h>
#include <sched.h>
#include <sys/prctl.h>
#include <vector>

namespace {

struct Settings {
    std::string simulator;
    std::string poll;
    std::string driver;
    std::string python = "/usr/bin/python3";
    std::string pymodbusServer; // bench/pymodbus_server.py; empty: no pymodbus rows
    std::string pymodbusClient; // bench/pymodbus_client.py
    double seconds = 2.0;
    bool realtime = false;
};

constexpr int kRounds = 8; // each measurement is split into rounds, the contenders taking turns
constexpr long long kSilenceNs = 1750000; // t3.5 above 19200 baud
constexpr long long kSpinNs = 60000;

QByteArray readRequest(int words)
{
    QByteArray r;
    for (int b : {1, 3, 0, 0, words >> 8, words & 0xFF})
        r.append(static_cast<char>(b));
    const std::uint16_t crc = referenceCrc16(reinterpret_cast<const std::uint8_t *>(r.constData()), 6);
    r.append(static_cast<char>(crc & 0xFF));
    r.append(static_cast<char>(crc >> 8));
    return r;
}

Rate driverLoop(const Settings &s, const std::string &line, int words, double seconds)
{
    Rate rate;
    DriverInstance d(s.driver, false);
    if (!d.loaded()) {
        rate.error = d.problem();
        return rate;
    }
    ComInfo info{};
    info.maxBlockLength = 125;
    info.stationNo = 1;
    info.retryLimit = 3;
    info.localTag = 1;
    d.SetComInfo(&info);
    d.RegistCallBackFuncIntf(nullptr, nullptr);
    QList<ReadVarInfo> vars;
    ReadVarInfo v{};
    v.areaType = 7;
    v.addressText = QStringLiteral("1");
    v.count = words;
    vars.append(v);
    d.ReCreatReadVarList(&vars);
    RawLine port;
    if (!port.open(line)) {
        rate.error = "cannot open " + line;
        return rate;
    }
    QByteArray reply;
    long long good = 0;
    const Window w(seconds);
    for (long long now = monotonicNs(); now < w.end; now = monotonicNs()) {
        PendingFrame *frame = d.ComCommunication();
        if (frame == nullptr)
            continue;
        if (!port.writeAll(frame->bytes.constData(), frame->sendLength)) {
            rate.error = "write failed";
            return rate;
        }
        reply.resize(frame->replyLength);
        const int n = frame->replyLength > 0 ? port.readExactly(reply.data(), frame->replyLength, 1000) : 0;
        reply.resize(n);
        if (d.DataCom(&reply, n)->resultCode == ResultLocalGood && now >= w.start)
            ++good;
    }
    rate.exchanges = static_cast<double>(good);
    rate.seconds = seconds;
    d.SetComInfo(nullptr);
    return rate;
}

Rate libmodbusLoop(const std::string &line, int words, double seconds)
{
    return libmodbusReadLoop(modbus_new_rtu(line.c_str(), 115200, 'N', 8, 1), words, seconds);
}

// The host that keeps t3.5 and nothing else: send, read the whole reply,
// sleep to its end + t3.5 less `spinNs`, spin the rest, send again. With no
// spin, its CPU is what keeping the silence by a sleep costs in itself.
// How late the t3.5 host's sleeps woke, in microseconds, over the run: what
// a spin before a frame has to make up on this machine.
std::vector<double> wakeLatenessUs;

Rate silenceHost(const std::string &line, int words, double seconds, long long spinNs = kSpinNs)
{
    Rate rate;
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    RawLine port;
    if (!port.open(line)) {
        rate.error = "cannot open " + line;
        return rate;
    }
    const QByteArray request = readRequest(words);
    const int replyLength = 5 + 2 * words;
    char reply[256];
    long long good = 0;
    long long cpuStart = -1;
    const Window w(seconds);
    for (long long now = monotonicNs(); now < w.end;) {
        if (cpuStart < 0 && now >= w.start)
            cpuStart = threadCpuNs();
        port.writeAll(request.constData(), request.size());
        const int n = port.readExactly(reply, replyLength, 1000);
        const long long deadline = monotonicNs() + kSilenceNs;
        if (n == replyLength && now >= w.start)
            ++good;
        const long long wake = deadline - spinNs;
        const timespec ts{static_cast<time_t>(wake / 1000000000LL), static_cast<long>(wake % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        if (spinNs == kSpinNs && now >= w.start)
            wakeLatenessUs.push_back(static_cast<double>(monotonicNs() - wake) / 1000.0);
        while ((now = monotonicNs()) < deadline) {
        }
    }
    rate.cpuNs = threadCpuNs() - cpuStart;
    rate.exchanges = static_cast<double>(good);
    rate.seconds = seconds;
    return rate;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// qx768-poll on a line: the serial device at 115200 baud, or a Modbus TCP
// server.
QStringList deviceArgs(const std::string &path)
{
    return {QStringLiteral("--device"), QString::fromStdString(path), QStringLiteral("-b"), QStringLiteral("115200"),
            QStringLiteral("-P"), QStringLiteral("none")};
}

QStringList modbusTcpArgs(const std::string &address)
{
    return {QStringLiteral("--modbus-tcp"), QString::fromStdString(address)};
}

// The Modbus TCP rows: qx768-poll, libmodbus and pymodbus as clients of one
// server, at 125 and 1 registers.
struct TcpRows {
    std::string server;
    Rates poll[2], modbus[2], pymodbus[2];
};

void measureTcp(const Settings &s, const std::string &address, TcpRows &rows)
{
    const int sizes[] = {125, 1};
    const double slice = s.seconds / kRounds;
    for (int k = 0; k < 2; ++k) {
        std::fprintf(stderr, "Modbus TCP against %s, %d registers ...\n", rows.server.c_str(), sizes[k]);
        for (int round = 0; round < kRounds; ++round) {
            rows.modbus[k].add(libmodbusTcpLoop(address, sizes[k], slice));
            rows.poll[k].add(pollLoop(s.poll, s.driver, modbusTcpArgs(address), sizes[k], slice));
            if (!s.pymodbusClient.empty())
                rows.pymodbus[k].add(pymodbusLoop(s.python, s.pymodbusClient, address, sizes[k], slice));
        }
        for (const Rates *r : {&rows.poll[k], &rows.modbus[k], &rows.pymodbus[k]})
            if (!r->error.empty())
                std::fprintf(stderr, "  %s\n", r->error.c_str());
    }
}

void printTcp(const TcpRows &t, bool pymodbus)
{
    std::printf("\nModbus TCP against %s (medians of %d rounds; CPU per exchange of all rounds)\n", t.server.c_str(),
                kRounds);
    std::printf("  %-34s %24s %24s %24s %24s\n", "", "125 registers", "1 register", "CPU at 125", "CPU at 1");
    const auto row = [](const char *name, const Rates *r) {
        std::printf("  %-34s %24s %24s %24s %24s\n", name, cell(r[0]).c_str(), cell(r[1]).c_str(),
                    cpuCell(r[0]).c_str(), cpuCell(r[1]).c_str());
    };
    row("qx768-poll", t.poll);
    row("libmodbus master", t.modbus);
    if (pymodbus)
        row("pymodbus client", t.pymodbus);
    const auto ratios = [](const char *name, const Rates *a, const Rates *b) {
        std::printf("  %-34s %24s %24s %24s %24s\n", name, ratioCell(a[0], b[0]).c_str(), ratioCell(a[1], b[1]).c_str(),
                    cpuRatioCell(a[0], b[0]).c_str(), cpuRatioCell(a[1], b[1]).c_str());
    };
    std::printf("ratios (goals: rate >= 0.90, CPU <= 1.50 of libmodbus)\n");
    ratios("qx768-poll / libmodbus", t.poll, t.modbus);
    if (pymodbus)
        ratios("qx768-poll / pymodbus", t.poll, t.pymodbus);
}

int usage()
{
    std::fprintf(stderr, "usage: qx768_compare --sim PATH --poll PATH --driver PATH [--seconds S] [--realtime]\n"
                         "                     [--python PATH --pymodbus-server SCRIPT --pymodbus-client SCRIPT]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto rt = std::find(args.begin(), args.end(), "--realtime");
    if (rt != args.end()) {
        s.realtime = true;
        args.erase(rt);
    }
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string &name = args[i];
        const char *value = args[i + 1].c_str();
        if (name == "--sim")
            s.simulator = value;
        else if (name == "--poll")
            s.poll = value;
        else if (name == "--driver")
            s.driver = value;
        else if (name == "--python")
            s.python = value;
        else if (name == "--pymodbus-server")
            s.pymodbusServer = value;
        else if (name == "--pymodbus-client")
            s.pymodbusClient = value;
        else if (name == "--seconds")
            s.seconds = std::atof(value);
        else
            return usage();
    }
    if (args.size() % 2 != 0 || s.simulator.empty() || s.poll.empty() || s.driver.empty() || s.seconds <= 0)
        return usage();
    // On a busy machine the tails of the gaps are the scheduler's: with
    // --realtime every process and thread of the measurement (simulator,
    // relay, hosts: all inherit it) runs under SCHED_FIFO, so they show the
    // hosts' own timing. They block on the line, so they cannot hog a core.
    if (s.realtime) {
        sched_param p{};
        p.sched_priority = 10;
        if (sched_setscheduler(0, SCHED_FIFO, &p) != 0) {
            std::fprintf(stderr, "--realtime: %s\n", std::strerror(errno));
            return 1;
        }
    }

    // A closed output pipe must not end the run before the simulator and
    // qx768-poll are stopped.
    std::signal(SIGPIPE, SIG_IGN);
    ServerProcess sim;
    if (!sim.start(s.simulator, {QStringLiteral("--pty")})) {
        std::fprintf(stderr, "cannot start %s\n", s.simulator.c_str());
        return 1;
    }
    const std::string &pty = sim.address;
    std::fprintf(stderr, "slave: qx768-sim on %s; %.1f s a measurement\n", pty.c_str(), s.seconds);

    const int sizes[] = {125, 1};
    const double slice = s.seconds / kRounds;
    Rates driver[2], modbus[2], poll[2], bound[2], sleeper[2];
    for (int k = 0; k < 2; ++k) {
        std::fprintf(stderr, "exchange rate, %d registers ...\n", sizes[k]);
        for (int round = 0; round < kRounds; ++round) {
            driver[k].add(driverLoop(s, pty, sizes[k], slice));
            modbus[k].add(libmodbusLoop(pty, sizes[k], slice));
            poll[k].add(pollLoop(s.poll, s.driver, deviceArgs(pty), sizes[k], slice));
            bound[k].add(silenceHost(pty, sizes[k], slice));
            sleeper[k].add(silenceHost(pty, sizes[k], slice, 0));
        }
        for (const Rates *r : {&driver[k], &modbus[k], &poll[k], &bound[k]})
            if (!r->error.empty())
                std::fprintf(stderr, "  %s\n", r->error.c_str());
    }

    struct Gaps {
        double median = -1;
        double p99 = -1;
    };
    Gaps silence[2], pollGaps[2], driverGaps[2], modbusGaps[2];
    // qx768-poll's gap above the t3.5 host's of the round before it, median
    // and 99th percentile, each round: their spread.
    std::vector<double> overMedian[2], overP99[2];
    {
        PtyRelay relay;
        std::string error;
        if (!relay.start(pty, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The gaps of one host's run, added to its samples.
        const auto gapsOf = [&](std::vector<double> &samples, auto run) {
            relay.takeGaps();
            relay.measure(true);
            run();
            relay.measure(false);
            const std::vector<double> g = relay.takeGaps();
            samples.insert(samples.end(), g.begin(), g.end());
            return g;
        };
        const auto summary = [](const std::vector<double> &g) {
            return Gaps{percentile(g, 0.5) / 1000.0, percentile(g, 0.99) / 1000.0};
        };
        for (int k = 0; k < 2; ++k) {
            std::fprintf(stderr, "gaps through the relay, %d registers ...\n", sizes[k]);
            std::vector<double> silenceSamples, pollSamples, driverSamples, modbusSamples;
            for (int round = 0; round < kRounds; ++round) {
                const std::vector<double> bare =
                    gapsOf(silenceSamples, [&] { silenceHost(relay.path(), sizes[k], slice); });
                const std::vector<double> ours =
                    gapsOf(pollSamples, [&] { pollLoop(s.poll, s.driver, deviceArgs(relay.path()), sizes[k], slice); });
                if (!bare.empty() && !ours.empty()) {
                    overMedian[k].push_back((percentile(ours, 0.5) - percentile(bare, 0.5)) / 1000.0);
                    overP99[k].push_back((percentile(ours, 0.99) - percentile(bare, 0.99)) / 1000.0);
                }
                gapsOf(driverSamples, [&] { driverLoop(s, relay.path(), sizes[k], slice); });
                gapsOf(modbusSamples, [&] { libmodbusLoop(relay.path(), sizes[k], slice); });
            }
            silence[k] = summary(silenceSamples);
            pollGaps[k] = summary(pollSamples);
            driverGaps[k] = summary(driverSamples);
            modbusGaps[k] = summary(modbusSamples);
        }
        relay.stop();
    }

    TcpRows simTcp, pyTcp;
    simTcp.server = "qx768-sim --modbus-tcp-listen";
    pyTcp.server = "a pymodbus server";
    {
        ServerProcess tcpSim;
        if (!tcpSim.start(s.simulator, {QStringLiteral("--modbus-tcp-listen"), QStringLiteral("127.0.0.1:0")})) {
            std::fprintf(stderr, "cannot start %s --modbus-tcp-listen\n", s.simulator.c_str());
            return 1;
        }
        measureTcp(s, tcpSim.address, simTcp);
    }
    const bool pymodbus = !s.pymodbusServer.empty() && !s.pymodbusClient.empty();
    if (pymodbus) {
        ServerProcess server;
        if (!server.start(s.python, {QString::fromStdString(s.pymodbusServer)})) {
            std::fprintf(stderr, "cannot start the pymodbus server (python3-pymodbus: scripts/bootstrap installs it)\n");
            return 1;
        }
        measureTcp(s, server.address, pyTcp);
    }

    std::printf("\nexchanges per second, one libmodbus slave (qx768-sim) on one pty (medians of %d rounds)\n", kRounds);
    std::printf("  %-30s %24s %24s\n", "", "125 registers", "1 register");
    std::printf("  %-30s %24s %24s\n", "driver loop (exports)", cell(driver[0]).c_str(), cell(driver[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "libmodbus master", cell(modbus[0]).c_str(), cell(modbus[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll", cell(poll[0]).c_str(), cell(poll[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "t3.5 host", cell(bound[0]).c_str(), cell(bound[1]).c_str());
    std::printf("ratios\n");
    std::printf("  %-30s %24s %24s\n", "driver loop / libmodbus", ratioCell(driver[0], modbus[0]).c_str(),
                ratioCell(driver[1], modbus[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll / libmodbus", ratioCell(poll[0], modbus[0]).c_str(),
                ratioCell(poll[1], modbus[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll / driver loop", ratioCell(poll[0], driver[0]).c_str(),
                ratioCell(poll[1], driver[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll / t3.5 host (bound)", ratioCell(poll[0], bound[0]).c_str(),
                ratioCell(poll[1], bound[1]).c_str());
    std::printf("CPU per exchange on the pty (all rounds, the rounds' lowest and highest in brackets)\n");
    std::printf("  %-30s %24s %24s\n", "qx768-poll, whole process", cpuCell(poll[0]).c_str(), cpuCell(poll[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll, display (main)",
                usCell(poll[0].mainCpuUs(), poll[0].mainCpuUsPerRound).c_str(),
                usCell(poll[1].mainCpuUs(), poll[1].mainCpuUsPerRound).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll, other threads", usCell(poll[0].otherCpuUs(), poll[0].otherCpuUsPerRound).c_str(),
                usCell(poll[1].otherCpuUs(), poll[1].otherCpuUsPerRound).c_str());
    std::printf("  %-30s %24s %24s\n", "libmodbus master", cpuCell(modbus[0]).c_str(), cpuCell(modbus[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "t3.5 host", cpuCell(bound[0]).c_str(), cpuCell(bound[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "t3.5 host, sleep without spin", cpuCell(sleeper[0]).c_str(),
                cpuCell(sleeper[1]).c_str());
    std::printf("  %-30s %49s\n", "t3.5 host's sleeps, us late", [] {
        char text[80];
        std::snprintf(text, sizeof text, "median %.1f, 95th %.1f, 99th %.1f (%zu)", percentile(wakeLatenessUs, 0.5),
                      percentile(wakeLatenessUs, 0.95), percentile(wakeLatenessUs, 0.99), wakeLatenessUs.size());
        return std::string(text);
    }().c_str());
    std::printf("ratios (goal: qx768-poll's threads but the display <= 1.50 of libmodbus)\n");
    std::printf("  %-30s %24s %24s\n", "qx768-poll / libmodbus", cpuRatioCell(poll[0], modbus[0]).c_str(),
                cpuRatioCell(poll[1], modbus[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "  but the display / libmodbus", otherCpuRatioCell(poll[0], modbus[0]).c_str(),
                otherCpuRatioCell(poll[1], modbus[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "  but the display / t3.5 host", otherCpuRatioCell(poll[0], bound[0]).c_str(),
                otherCpuRatioCell(poll[1], bound[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "  but the display / no-spin host", otherCpuRatioCell(poll[0], sleeper[0]).c_str(),
                otherCpuRatioCell(poll[1], sleeper[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "t3.5 host / libmodbus", cpuRatioCell(bound[0], modbus[0]).c_str(),
                cpuRatioCell(bound[1], modbus[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "no-spin host / libmodbus", cpuRatioCell(sleeper[0], modbus[0]).c_str(),
                cpuRatioCell(sleeper[1], modbus[1]).c_str());

    const auto gapCell = [](const Gaps &g) {
        char text[48];
        std::snprintf(text, sizeof text, "%.3f / %.3f", g.median, g.p99);
        return std::string(text);
    };
    const auto overCell = [](const Gaps &g, const Gaps &base) {
        char text[48];
        std::snprintf(text, sizeof text, "%+.3f / %+.3f", g.median - base.median, g.p99 - base.p99);
        return std::string(text);
    };
    std::printf("\ngap from reply end to the next request through a pty relay, ms (median / 99th percentile)\n");
    std::printf("  %-30s %24s %24s\n", "", "125 registers", "1 register");
    std::printf("  %-30s %24s %24s\n", "t3.5 host (sleep to end+t3.5)", gapCell(silence[0]).c_str(),
                gapCell(silence[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll", gapCell(pollGaps[0]).c_str(), gapCell(pollGaps[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "driver loop (no silence)", gapCell(driverGaps[0]).c_str(),
                gapCell(driverGaps[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "libmodbus (no silence)", gapCell(modbusGaps[0]).c_str(),
                gapCell(modbusGaps[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "qx768-poll above t3.5 host", overCell(pollGaps[0], silence[0]).c_str(),
                overCell(pollGaps[1], silence[1]).c_str());
    const auto spreadCell = [](const std::vector<double> &v) {
        char text[48];
        if (v.empty())
            std::snprintf(text, sizeof text, "n/a");
        else
            std::snprintf(text, sizeof text, "%+.3f to %+.3f", *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    std::printf("  %-30s %24s %24s\n", "  the same by round, median", spreadCell(overMedian[0]).c_str(),
                spreadCell(overMedian[1]).c_str());
    std::printf("  %-30s %24s %24s\n", "  the same by round, 99th pct", spreadCell(overP99[0]).c_str(),
                spreadCell(overP99[1]).c_str());
    printTcp(simTcp, !s.pymodbusClient.empty());
    if (pymodbus)
        printTcp(pyTcp, true);
    return 0;
}
