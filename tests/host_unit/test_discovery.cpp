// Finding a device without a line: the frames of report server id and
// device identification judged from hex, and the scan, identification and
// probe run against small scripted devices.
#include "cli/options.h"
#include "present/discovery_view.h"
#include "session/discovery.h"
#include "support/frames.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <functional>

using namespace host;

namespace {

// Checks how replies to the two identifying functions are judged, then how whole exchanges use
// such replies. The frame tests hand a request and a raw reply straight to a judge function and
// compare its outcome and decoded fields. The scan, identification and probe tests pass in an
// Asker made by ScriptedDevice, which records a request before its script answers; an empty answer
// stands for silence. These tests run the session function first and then read both its result and
// the recorded requests, so what was asked is checked along with what was found.
TEST(DiscoveryFrames, RequestsOnTheWire)
{
    // Station 17 and function 17 are both 0x11, hence two equal bytes and no data before the CRC.
    EXPECT_EQ(toHex(reportServerIdFrame(17)), toHex(withCrc("11 11")));
    // After station and function come MEI type 0E, the stream code 02 and the first object wanted,
    // 80.
    EXPECT_EQ(toHex(deviceIdFrame(1, RegularStream, 0x80)), toHex(withCrc("01 2B 0E 02 80")));
}

TEST(DiscoveryFrames, ReportServerIdReplies)
{
    // The byte count covers id, run indicator and text: 0A is 10, made of B4, FF and the 8
    // characters LMB3.1.6. The bad CRC case uses hex instead of withCrc, so its last two bytes
    // stand where the CRC belongs. A refusal sets the function's top bit, 11 becoming 91.
    const struct {
        const char *name;
        QByteArray reply;
        Outcome outcome;
        // In a good case a run of -1 means that the reply ended after the id; in the failed cases
        // neither number is compared.
        int id, run;
        // The data after the run indicator as printableText shows it; a backslash (5C) is escaped
        // too, so it cannot be taken for the start of an escape.
        const char *additional;
    } cases[] = {
        {"libmodbus's answer", withCrc("11 11 0A B4 FF 4C 4D 42 33 2E 31 2E 36"), Outcome::Good, 0xB4, 0xFF, "LMB3.1.6"},
        {"an id alone", withCrc("11 11 01 2A"), Outcome::Good, 42, -1, ""},
        {"run indicator off, data that is no text", withCrc("11 11 04 01 00 07 5C"), Outcome::Good, 1, 0, "\\x07\\x5c"},
        {"byte count past the frame", withCrc("11 11 05 B4 FF"), Outcome::WrongLength, -1, -1, ""},
        {"function refused", withCrc("11 91 01"), Outcome::Exception, -1, -1, ""},
        {"bad CRC", hex("11 11 02 B4 FF 00 00"), Outcome::CrcError, -1, -1, ""},
        {"another station", withCrc("12 11 02 B4 FF"), Outcome::BadReply, -1, -1, ""},
        {"nothing", QByteArray(), Outcome::Timeout, -1, -1, ""},
    };
    for (const auto &c : cases) {
        ServerId id;
        const Verdict v = judgeReportServerId(reportServerIdFrame(17), c.reply, id);
        EXPECT_EQ(v.outcome, c.outcome) << c.name << ": " << verdictText(v).toStdString();
        if (c.outcome != Outcome::Good)
            continue;
        EXPECT_EQ(id.id(), c.id) << c.name;
        EXPECT_EQ(id.runIndicator(), c.run) << c.name;
        EXPECT_EQ(printableText(id.additional()), qs(c.additional)) << c.name;
    }
}

TEST(DiscoveryFrames, DeviceIdentificationReplies)
{
    // The judge needs the request as well: a reply is good only if it repeats the MEI type and the
    // read code sent, so 0D for 0E or 02 for 01 is a BadReply.
    const QByteArray sent = deviceIdFrame(1, BasicStream, 0);
    const struct {
        const char *name;
        QByteArray reply;
        Outcome outcome;
        bool more;
        // Object id the following request has to start from; 0 when nothing follows.
        int next;
        // Number of objects decoded. An object is an id, a length and that many bytes: 00 02 41 42
        // is object 0 with the value AB.
        int objects;
    } cases[] = {
        {"three basic objects", withCrc("01 2B 0E 01 81 00 00 03 00 02 41 42 01 01 43 02 03 31 2E 30"), Outcome::Good,
         false, 0, 3},
        {"more follows from object 4", withCrc("01 2B 0E 01 82 FF 04 01 00 01 41"), Outcome::Good, true, 4, 1},
        {"an empty object", withCrc("01 2B 0E 01 81 00 00 01 05 00"), Outcome::Good, false, 0, 1},
        {"an object past the end", withCrc("01 2B 0E 01 81 00 00 02 00 05 41"), Outcome::BadReply, false, 0, 0},
        {"fewer objects than counted", withCrc("01 2B 0E 01 81 00 00 02 00 01 41"), Outcome::BadReply, false, 0, 0},
        {"bytes after the last object", withCrc("01 2B 0E 01 81 00 00 01 00 01 41 99"), Outcome::BadReply, false, 0, 0},
        {"another MEI type", withCrc("01 2B 0D 01 81 00 00 00"), Outcome::BadReply, false, 0, 0},
        {"another read device id code", withCrc("01 2B 0E 02 81 00 00 00"), Outcome::BadReply, false, 0, 0},
        {"more follows neither 00 nor FF", withCrc("01 2B 0E 01 81 01 00 00"), Outcome::BadReply, false, 0, 0},
        {"cut inside the header", withCrc("01 2B 0E 01"), Outcome::WrongLength, false, 0, 0},
        {"refused", withCrc("01 AB 01"), Outcome::Exception, false, 0, 0},
        {"bad CRC", hex("01 2B 0E 01 81 00 00 00 12 34"), Outcome::CrcError, false, 0, 0},
    };
    for (const auto &c : cases) {
        DeviceIdReply r;
        const Verdict v = judgeDeviceId(sent, c.reply, r);
        EXPECT_EQ(v.outcome, c.outcome) << c.name << ": " << verdictText(v).toStdString();
        if (c.outcome != Outcome::Good)
            continue;
        EXPECT_EQ(r.moreFollows, c.more) << c.name;
        EXPECT_EQ(r.nextObject, c.next) << c.name;
        EXPECT_EQ(r.objects.size(), c.objects) << c.name;
    }
    DeviceIdReply r;
    judgeDeviceId(sent, withCrc("01 2B 0E 01 81 00 00 03 00 02 41 42 01 01 43 02 03 31 2E 30"), r);
    // Stops the test on a short list, because at(2) below needs a third entry.
    ASSERT_EQ(r.objects.size(), 3);
    EXPECT_EQ(r.objects.at(2), qMakePair(2, QByteArray("1.0")));
}

// A device of the tests: answers by the request's bytes, and counts them.
struct ScriptedDevice {
    // Has to be set before the first request, since the asker calls it without checking.
    std::function<QByteArray(const QByteArray &request)> answer;
    QList<QByteArray> requests;
    // The returned function keeps a pointer to this device, so the device must stay in place for
    // as long as the asker is used.
    Asker asker()
    {
        return [this](const QByteArray &frame, int) {
            // Recorded before the answer is made, so requests that get no reply are counted too.
            requests << frame;
            return answer(frame);
        };
    }
};

// The cast matters where char is signed: 0x83 would come out as -125 and miss its comparisons.
int u8(const QByteArray &b, int i) { return static_cast<quint8>(b.at(i)); }
int be16(const QByteArray &b, int i) { return u8(b, i) << 8 | u8(b, i + 1); }

// Reply to a read of one register: a byte count of 2, then the value with its high byte first, so
// 1234 goes out as 04 D2.
QByteArray registerReply(int station, int function, int value)
{
    QByteArray b;
    b.append(char(station)).append(char(function)).append('\x02').append(char(value >> 8)).append(char(value & 0xFF));
    return withCrc(b);
}

// The function goes back with its top bit set, 3 as 83, followed by the code alone.
QByteArray exception(int station, int function, int code)
{
    QByteArray b;
    b.append(char(station)).append(char(function | 0x80)).append(char(code));
    return withCrc(b);
}

TEST(DiscoveryScan, EachStationOnceAndWhatItAnswered)
{
    ScriptedDevice line;
    line.answer = [](const QByteArray &r) {
        switch (u8(r, 0)) {
        case 1: return registerReply(1, 3, 1234);
        case 2: return exception(2, 3, 2);
        case 4: return hex("04 03 02 00 01 00 00"); // its CRC broken on the way
        case 6: return exception(6, 3, 11);           // a gateway's: nobody behind it
        default: return QByteArray();
        }
    };
    // The read is given with station 0 and the scan puts in its own, from 1 to 6: the third
    // request below begins with 03.
    const ScanReport report = scanStations(line.asker(), ModbusRead{0, 3, 0, 1}, 1, 6);
    ASSERT_EQ(line.requests.size(), 6) << "no retries";
    EXPECT_EQ(toHex(line.requests.at(2)), toHex(withCrc("03 03 00 00 00 01")));
    // Index k is station k + 1. An exception 2 or a reply with a broken CRC still counts as an
    // answer; silence and the gateway's exception 11 do not.
    const bool answered[] = {true, true, false, true, false, false};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(stationAnswered(report.rows.at(k).verdict), answered[k]) << "station " << k + 1;
    const QString text = scanReportText(report, false);
    EXPECT_TRUE(text.contains(qs("      1  1234\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(qs("      2  exception 2 (illegal data address)\n"))) << text.toStdString();
    // Station 5 was silent and 6 had only the gateway's exception, yet they join into one run.
    EXPECT_TRUE(text.contains(qs("no reply: 3,5-6\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(qs("3 of 6 stations answered"))) << text.toStdString();
}

// Device identification pages: `objects` values by id, `perPage` of them
// to a reply, starting where the request says.
QByteArray identificationPage(const QByteArray &request, const QMap<int, QByteArray> &objects, int perPage,
                              int conformity)
{
    const int code = u8(request, 3);
    // Highest object id the stream may reach: 2 for basic, 7F for regular, FF for extended.
    const int last = code == 1 ? 2 : code == 2 ? 0x7F : 0xFF;
    QByteArray body;
    // A next of 0 doubles as "nothing follows". That works because a page breaks off only after at
    // least one object, so the id it stops at is above 0.
    int n = 0, next = 0;
    // lowerBound starts at the first id not below the one asked for, so gaps between ids do no
    // harm.
    for (auto it = objects.lowerBound(u8(request, 4)); it != objects.end() && it.key() <= last; ++it) {
        // Tested only when another object is waiting, so a page filled exactly by the last object
        // does not announce more.
        if (n == perPage) {
            next = it.key();
            break;
        }
        body.append(char(it.key())).append(char(it.value().size())).append(it.value());
        ++n;
    }
    // Station, function, MEI type and read code are echoed; the object count comes before the
    // objects, which is why the body was built first.
    QByteArray reply = request.left(4);
    reply.append(char(conformity)).append(next ? '\xFF' : '\0').append(char(next)).append(char(n)).append(body);
    return withCrc(reply);
}

TEST(DiscoveryIdentify, FollowsMoreFollowsThenTheExtendedObjects)
{
    const QMap<int, QByteArray> objects = {{0, "ACME"}, {1, "X-1"}, {2, "2.1"}, {3, "u"}, {5, "m"}, {0x80, "ext"},
                                           {0x81, "ext2"}};
    ScriptedDevice device;
    device.answer = [&](const QByteArray &r) { return identificationPage(r.left(5), objects, 2, 0x83); };
    const IdentifyResult r = identifyDevice(device.asker(), 1);
    QStringList asked;
    for (const QByteArray &q : device.requests)
        asked << QString::fromLatin1(q.mid(3, 2).toHex(' '));
    // With two objects to a page: 0 and 1 with next 2, then 2 and 3 with next 5 (there is no 4),
    // then 5 alone. The extended stream starts at 80 and fits in one page.
    EXPECT_EQ(asked, (QStringList{qs("02 00"), qs("02 02"), qs("02 05"), qs("03 80")}));
    ASSERT_EQ(r.objects.size(), objects.size());
    for (const auto &o : r.objects)
        EXPECT_EQ(o.second, objects.value(o.first)) << o.first;
    EXPECT_FALSE(r.cut);
}

TEST(DiscoveryIdentify, ADeviceThatNeverEndsIsCutAndOneThatPointsBackIsLeft)
{
    ScriptedDevice forever;
    forever.answer = [](const QByteArray &r) {
        QByteArray reply = r.left(4);
        // One object higher than asked, so the device never points back, and only a limit on
        // requests can end the exchange.
        const int next = (u8(r, 4) + 1) & 0x7F;
        reply.append('\x82').append('\xFF').append(char(next ? next : 1)).append('\x01');
        reply.append(char(u8(r, 4))).append('\x01').append('x');
        return withCrc(reply);
    };
    const IdentifyResult endless = identifyDevice(forever.asker(), 1);
    EXPECT_TRUE(endless.cut);
    EXPECT_EQ(forever.requests.size(), 32);

    ScriptedDevice back;
    // Whatever is asked, it returns object 0 and names 0 as the next one. Following that would
    // loop, so identification stops after one request and keeps the object it got.
    back.answer = [](const QByteArray &r) { return withCrc(r.left(4) + hex("82 FF 00 01 00 01 41")); };
    const IdentifyResult once = identifyDevice(back.asker(), 1);
    EXPECT_EQ(back.requests.size(), 1);
    EXPECT_EQ(once.objects.size(), 1);
}

// A device with holding registers 100-199 and 1000, every input register,
// no coils function, silent to discrete inputs; it answers 17 and refuses 43.
QByteArray probedDevice(const QByteArray &r, QList<QByteArray> *writes)
{
    const int station = u8(r, 0), function = u8(r, 1);
    switch (function) {
    case 1: return exception(station, 1, 1);
    case 2: return QByteArray();
    case 3: {
        const int a = be16(r, 2);
        // The value is the address plus 7, so a value written back shows which register it was
        // read from.
        return (a >= 100 && a <= 199) || a == 1000 ? registerReply(station, 3, a + 7) : exception(station, 3, 2);
    }
    case 4: return registerReply(station, 4, 0);
    case 6:
    // The replies to a single write and a mask write are echoes of the request.
    case 22: writes->append(r); return r;
    // The reply to a multiple write is its first six bytes: station, function, start and count.
    case 16: writes->append(r); return withCrc(r.left(6));
    // Bytes 2 and 3 are the start of the read half, whose value the reply carries.
    case 23: writes->append(r); return registerReply(station, 23, be16(r, 2) + 7);
    case 17: return withCrc("01 11 02 01 FF");
    default: return exception(station, function, 1);
    }
}

TEST(DiscoveryProbe, FindsFunctionsAndRangesAndWritesNothingUnasked)
{
    QList<QByteArray> writes;
    ScriptedDevice device;
    device.answer = [&](const QByteArray &r) { return probedDevice(r, &writes); };
    // Addresses 150 and 1000 are the starting points for function 3; the last argument keeps
    // writes off.
    const ProbeReport p = probeStation(device.asker(), 1, {{3, {150, 1000}}}, false);
    QMap<int, ProbeRow> rows;
    for (const ProbeRow &row : p.rows)
        rows[row.function] = row;
    EXPECT_EQ(rows[1].answer, ProbeRow::No);
    EXPECT_EQ(rows[2].answer, ProbeRow::NoReply);
    EXPECT_EQ(rows[3].answer, ProbeRow::Yes);
    // From 150 the range is widened to both its ends, 100 and 199; 1000 has no neighbours and
    // stays a range of one.
    EXPECT_EQ(rows[3].ranges, (QList<QPair<int, int>>{{100, 199}, {1000, 1000}}));
    EXPECT_EQ(rows[4].ranges, (QList<QPair<int, int>>{{0, 65535}}));
    EXPECT_EQ(rows[17].answer, ProbeRow::Yes);
    EXPECT_EQ(rows[43].answer, ProbeRow::No);
    for (int f : {5, 6, 15, 16, 22, 23})
        EXPECT_EQ(rows[f].answer, ProbeRow::NotProbed) << f;
    // Looks at the requests themselves, so a write sent but left out of the report would still
    // show.
    for (const QByteArray &r : device.requests)
        EXPECT_TRUE(u8(r, 1) <= 4 || u8(r, 1) == 17 || u8(r, 1) == 43) << toHex(r);
    EXPECT_EQ(p.requests, device.requests.size());
    // Four range ends, each within its bound, and a request per function.
    EXPECT_LE(p.requests, 4 * kReadsPerRangeEnd + 8);
    EXPECT_TRUE(writes.isEmpty());
}

TEST(DiscoveryProbe, WritesWriteBackTheValueJustRead)
{
    QList<QByteArray> writes;
    ScriptedDevice device;
    device.answer = [&](const QByteArray &r) { return probedDevice(r, &writes); };
    // Writes are allowed now. The range grown from 150 begins at 100, and that first register is
    // the one written.
    const ProbeReport p = probeStation(device.asker(), 1, {{3, {150}}}, true);
    // Holding register 100 holds 107 (0x6B); there are no coils to write.
    EXPECT_EQ(toHex(writes.value(0)), toHex(withCrc("01 06 00 64 00 6B")));
    // Start 0064, count 1, byte count 2, then the value read before.
    EXPECT_EQ(toHex(writes.value(1)), toHex(withCrc("01 10 00 64 00 01 02 00 6B")));
    // A mask write keeps the bits set in the AND mask, so FFFF with an OR mask of 0000 leaves the
    // register as it was.
    EXPECT_EQ(toHex(writes.value(2)), toHex(withCrc("01 16 00 64 FF FF 00 00")));
    // Reads one register at 0064 and writes one at the same address, again with 006B.
    EXPECT_EQ(toHex(writes.value(3)), toHex(withCrc("01 17 00 64 00 01 00 64 00 01 02 00 6B")));
    EXPECT_EQ(writes.size(), 4);
    for (const ProbeRow &row : p.rows) {
        // Function 1 was refused, so there is no coil value to write back and both coil writes
        // stay untried.
        if (row.function == 5 || row.function == 15) {
            EXPECT_EQ(row.answer, ProbeRow::NotProbed) << row.note.toStdString();
        } else if (row.function == 6 || row.function == 16 || row.function == 22 || row.function == 23) {
            EXPECT_EQ(row.answer, ProbeRow::Yes) << row.function << ": " << verdictText(row.verdict).toStdString();
        }
    }
}


} // namespace
