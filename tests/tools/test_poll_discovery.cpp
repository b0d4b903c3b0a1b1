// Finding a device with qx768-poll against qx768-sim on its pty: a scan of
// several stations, report server id, device identification over several
// replies, a probe of a station that refuses functions, and a sweep of the
// serial settings against a simulator that hears only its own.
#include "capture/capture_reader.h"
#include "tool_process.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The helper hands back the whole run (exit status, standard output, standard error), so each test
// checks the status first and prints the error text when that check fails.
RunResult poll(const QStringList &arguments)
{
    return runProgram(buildPath("qx768-poll"), arguments, 120000);
}

// The output has to be one JSON document. Text that does not parse, or that has anything after the
// document, gives an empty object and so an undefined value; toObject() and toArray() turn that
// into empty containers, and the comparisons in the tests then fail instead of crashing.
QJsonValue jsonOf(const RunResult &r, const char *key)
{
    return QJsonDocument::fromJson(r.out).object().value(QLatin1String(key));
}

// Fixes the line at no parity and puts the test's own options after it. The endpoint is read from
// the simulator here, so a test has to assert started() before it calls this. The serial sweep
// does not use it, because there the settings are what is being looked for.
QStringList onPty(const SimProcess &sim, QStringList arguments)
{
    return QStringList{QStringLiteral("--device"), sim.endpoint, QStringLiteral("-P"), QStringLiteral("none")} +
           arguments;
}

// Replies that come late on a loaded machine must not pass for no reply:
// the timeout is long, and only the stations that are not there wait it out.
TEST(PollDiscovery, ScanSaysWhoAnsweredWithWhat)
{
    // Stations 2 and 3 exist, 1 and 4 do not. Refusing function 4 leaves the first scan alone,
    // which reads holding registers, and makes the second one, which reads an input register, end
    // in exceptions.
    SimProcess sim({QStringLiteral("--stations"), QStringLiteral("2,3"), QStringLiteral("--refuse-function"),
                    QStringLiteral("4")});
    ASSERT_TRUE(sim.started());
    const RunResult plain = poll(onPty(sim, {QStringLiteral("--scan"), QStringLiteral("1-4"), QStringLiteral("-o"),
                                             QStringLiteral("1")}));
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Holding register 0 holds 1000 times the station number, so 2000 can only have come from
    // station 2 and 3000 from station 3.
    EXPECT_TRUE(plain.out.contains("      2  2000\n")) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("      3  3000\n")) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("no reply: 1,4\n")) << plain.out.toStdString();

    // Reading ir:1:1 takes function 4, which both stations refuse. An exception is still an
    // answer, so both must be listed as stations, with status "exception" and code 1.
    const RunResult json = poll(onPty(sim, {QStringLiteral("--scan=2-3"), QStringLiteral("-v"), QStringLiteral("ir:1:1"),
                                            QStringLiteral("--json")}));
    const QJsonArray stations = jsonOf(json, "scan").toObject().value(QStringLiteral("stations")).toArray();
    // This has to stop the test: over an empty array the loop below would check nothing and pass.
    ASSERT_EQ(stations.size(), 2) << json.out.toStdString();
    for (const QJsonValue &s : stations) {
        EXPECT_EQ(s[QStringLiteral("status")].toString(), QStringLiteral("exception"));
        EXPECT_EQ(s[QStringLiteral("exception")].toInt(), 1);
        EXPECT_EQ(s[QStringLiteral("exception_name")].toString(), QStringLiteral("illegal function"));
    }
}

// The simulator as a gateway answers exception 11 for a unit it does not
// serve: no reply of the station behind it.
TEST(PollDiscovery, ScanThroughAGatewayTellsItsExceptionFromTheStations)
{
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the endpoint then
    // carries the port chosen.
    SimProcess sim({QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0"), QStringLiteral("--tcp-units"),
                    QStringLiteral("gateway"), QStringLiteral("--stations"), QStringLiteral("250")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll({QStringLiteral("--modbus-tcp"), sim.endpoint, QStringLiteral("--scan"),
                              QStringLiteral("249-251")});
    // One station answering out of three is enough for exit status 0; status 1 is kept for a scan
    // nobody answers.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Holding register 0 of station 250: 1000 * 250 modulo 65536.
    EXPECT_TRUE(r.out.contains("    250  53392\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("no reply: 249,251\n")) << r.out.toStdString();
}

TEST(PollDiscovery, NobodyAnsweringIsExitStatusOneAndTheCaptureHoldsTheRequests)
{
    // The only station is 9, outside the scanned range 1-2, so both requests go unanswered.
    SimProcess sim({QStringLiteral("--station"), QStringLiteral("9")});
    ASSERT_TRUE(sim.started());
    // The directory is removed when this object goes out of scope, so it has to live until the
    // capture has been read back.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scan.pcapng"));
    const RunResult r = poll(onPty(sim, {QStringLiteral("--scan"), QStringLiteral("1-2"), QStringLiteral("--capture"), file}));
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("0 of 2 stations answered")) << r.out.toStdString();
    std::vector<capture::CapturedFrame> frames;
    std::string error;
    ASSERT_TRUE(capture::readCapture(file.toStdString(), frames, error)) << error;
    // Two stations, two frames: a silent station is asked once, and no reply is recorded. The
    // check must stop the test, since the lines below index both frames.
    ASSERT_EQ(frames.size(), 2u);
    // Station 1, function 3, start address 0, one register; the second frame differs only in its
    // station and therefore its checksum.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(frames[0].bytes.data()), int(frames[0].bytes.size())),
              withCrc("01 03 00 00 00 01"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(frames[1].bytes.data()), int(frames[1].bytes.size())),
              withCrc("02 03 00 00 00 01"));
}

TEST(PollDiscovery, ReportIdAndIdentificationOverSeveralReplies)
{
    // Two texts of 200 bytes cannot share a reply: a Modbus PDU holds at most 253 bytes, and
    // together they need over 400.
    const QString long1(200, QLatin1Char('a')), long2(200, QLatin1Char('b'));
    SimProcess sim({QStringLiteral("--stations"), QStringLiteral("1,7"), QStringLiteral("--identity"),
                    QStringLiteral("vendor=ACME"), QStringLiteral("--identity"), QStringLiteral("0x80=") + long1,
                    QStringLiteral("--identity"), QStringLiteral("0x81=") + long2});
    ASSERT_TRUE(sim.started());
    const RunResult id = poll(onPty(sim, {QStringLiteral("-u"), QStringLiteral("-a"), QStringLiteral("7"),
                                          QStringLiteral("--json")}));
    EXPECT_EQ(id.exitCode, 0) << id.err.toStdString();
    const QJsonObject server = jsonOf(id, "report_id").toArray().at(0).toObject();
    // Station 1 is served as well, so a 7 here shows that -a reached the station asked for.
    EXPECT_EQ(server.value(QStringLiteral("server_id")).toInt(), 7);
    EXPECT_TRUE(server.value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(server.value(QStringLiteral("additional_text")).toString().startsWith(QStringLiteral("QX768 PLC simulator")));

    const RunResult ident = poll(onPty(sim, {QStringLiteral("--identify"), QStringLiteral("--json")}));
    EXPECT_EQ(ident.exitCode, 0) << ident.err.toStdString();
    const QJsonObject device = jsonOf(ident, "identify").toArray().at(0).toObject();
    // The regular objects in one reply; the two extended ones fill a reply
    // each: more follows.
    EXPECT_EQ(device.value(QStringLiteral("requests")).toInt(), 3);
    // 0x83 is the extended conformity level with individual access as well as stream access.
    EXPECT_EQ(device.value(QStringLiteral("conformity")).toInt(), 0x83);
    // Keyed by object id, so the order of the replies does not matter; an id that is absent reads
    // as an empty string and fails its comparison.
    QMap<int, QString> objects;
    for (const QJsonValue &o : device.value(QStringLiteral("objects")).toArray())
        objects[o[QStringLiteral("id")].toInt()] = o[QStringLiteral("text")].toString();
    EXPECT_EQ(objects.value(0), QStringLiteral("ACME"));
    // Object 1 was not set on the command line: this is the simulator's own text.
    EXPECT_EQ(objects.value(1), QStringLiteral("QX768-SIM"));
    EXPECT_EQ(objects.value(0x80), long1);
    EXPECT_EQ(objects.value(0x81), long2);

    const RunResult plain = poll(onPty(sim, {QStringLiteral("--identify")}));
    EXPECT_TRUE(plain.out.contains("  0x00  vendor name       ACME\n")) << plain.out.toStdString();
}

TEST(PollDiscovery, ProbeOfAStationThatRefusesFunctions)
{
    SimProcess sim({QStringLiteral("--refuse-function"), QStringLiteral("2"), QStringLiteral("--refuse-function"),
                    QStringLiteral("6"), QStringLiteral("--refuse-function"), QStringLiteral("43"),
                    QStringLiteral("--holding-registers"), QStringLiteral("300"), QStringLiteral("--verbose")});
    ASSERT_TRUE(sim.started());
    const RunResult r = poll(onPty(sim, {QStringLiteral("--probe"), QStringLiteral("--json")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Keyed by function code. A function missing from the report yields an empty object, whose
    // empty answer matches none of the expected words.
    QMap<int, QJsonObject> functions;
    for (const QJsonValue &f : jsonOf(r, "probe").toArray().at(0)[QStringLiteral("functions")].toArray())
        functions[f[QStringLiteral("function")].toInt()] = f.toObject();
    EXPECT_EQ(functions[2].value(QStringLiteral("answer")).toString(), QStringLiteral("no"));
    EXPECT_EQ(functions[43].value(QStringLiteral("answer")).toString(), QStringLiteral("no"));
    EXPECT_EQ(functions[17].value(QStringLiteral("answer")).toString(), QStringLiteral("yes"));
    // The simulator refuses function 6 too, but without --probe-writes the write is not tried, so
    // the report must not claim "no".
    EXPECT_EQ(functions[6].value(QStringLiteral("answer")).toString(), QStringLiteral("not_probed"));
    const QJsonArray ranges = functions[3].value(QStringLiteral("ranges")).toArray();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges.at(0)[QStringLiteral("first")].toInt(), 0);
    // 300 registers counted from address 0 end at 299.
    EXPECT_EQ(ranges.at(0)[QStringLiteral("last")].toInt(), 299);

    const RunResult writes = poll(onPty(sim, {QStringLiteral("--probe"), QStringLiteral("--probe-writes"),
                                              QStringLiteral("--json")}));
    // Emptied so that answers left from the first probe cannot satisfy the checks on the second.
    functions.clear();
    for (const QJsonValue &f : jsonOf(writes, "probe").toArray().at(0)[QStringLiteral("functions")].toArray())
        functions[f[QStringLiteral("function")].toInt()] = f.toObject();
    EXPECT_EQ(functions[6].value(QStringLiteral("answer")).toString(), QStringLiteral("no"));
    for (int f : {5, 15, 16, 22, 23})
        EXPECT_EQ(functions[f].value(QStringLiteral("answer")).toString(), QStringLiteral("yes")) << f;
    // What was written back is what was there: the pattern holds.
    const RunResult after = poll(onPty(sim, {QStringLiteral("-1"), QStringLiteral("-v"), QStringLiteral("hr:1:1"),
                                             QStringLiteral("-v"), QStringLiteral("coil:1:1"), QStringLiteral("--json")}));
    // Register 0 of station 1 starts as 1000 * 1, and must still hold that after the write
    // functions were probed.
    EXPECT_TRUE(after.out.contains("\"values\":[1000]")) << after.out.toStdString();
}

// A pseudo-terminal carries every byte whatever its settings: the
// simulator compares the host's end with its own and ignores requests at
// other settings, as a device on a line at other settings hears garbage.
// Parity does not reach a pty: 8N2 is told from 8E1 by its stop bits.
TEST(PollDiscovery, ScanSerialFindsTheSimulatorsSettings)
{
    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--stop-bits"),
                    QStringLiteral("2"), QStringLiteral("--check-host-settings"), QStringLiteral("--station"),
                    QStringLiteral("4")});
    ASSERT_TRUE(sim.started());
    // All settings but one stay silent and wait out the timeout, so -o is shorter here than in the
    // station scan.
    const RunResult r = poll({QStringLiteral("--scan-serial"), QStringLiteral("--device"), sim.endpoint,
                              QStringLiteral("-a"), QStringLiteral("4"), QStringLiteral("-o"), QStringLiteral("0.4"),
                              QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject report = jsonOf(r, "scan_serial").toObject();
    EXPECT_EQ(report.value(QStringLiteral("settings")).toArray().size(), 32);
    const QJsonArray answered = report.value(QStringLiteral("answered")).toArray();
    // Exactly one: a second entry would mean that the simulator had answered at settings other
    // than its own.
    ASSERT_EQ(answered.size(), 1) << r.out.toStdString();
    EXPECT_EQ(answered.at(0)[QStringLiteral("baud")].toInt(), 9600);
    EXPECT_EQ(answered.at(0)[QStringLiteral("parity")].toString(), QStringLiteral("N"));
    EXPECT_EQ(answered.at(0)[QStringLiteral("stop_bits")].toInt(), 2);
    // Register 0 of station 4: 1000 * 4.
    EXPECT_EQ(answered.at(0)[QStringLiteral("values")].toArray().at(0).toInt(), 4000);
}

TEST(PollDiscovery, CountOfScans)
{
    // With --simulate no separate simulator process is started and no device is named.
    const RunResult r = runProgram(buildPath("qx768-poll"),
                                   {QStringLiteral("--simulate"), QStringLiteral("-C"), QStringLiteral("3"),
                                    QStringLiteral("-l"), QStringLiteral("10ms"), QStringLiteral("-v"),
                                    QStringLiteral("hr:1:1"), QStringLiteral("--json")},
                                   60000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Each scan prints one line of JSON, so three newlines are three scans. Such output is not a
    // single document, which is why jsonOf is not used here.
    EXPECT_EQ(r.out.count('\n'), 3) << r.out.toStdString();
    // Scans are numbered from 1, so the last of three carries 3; the comma keeps a longer number
    // such as 30 from matching.
    EXPECT_TRUE(r.out.contains("\"scan\":3,")) << r.out.toStdString();
}

} // namespace
