// The exchange loop as a host drives it: the built library loaded at run
// time, its exports and records.h only, and a scripted PLC on the line.
#include "driver_library.h"
#include "scripted_plc.h"
#include "support/hex.h"
#include "support/host_records.h"
#include "support/test_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct OnceReadCall {
    int notifyId, sourceKind, sourceId, status;
};
struct CommErrorCall {
    bool listEmpty;
    int sourceKind, flag;
};
std::vector<OnceReadCall> g_onceReads;
std::vector<CommErrorCall> g_commErrors;

void OSTREL_CDECL onOnceReadDone(int notifyId, int sourceKind, int sourceId, int status)
{
    g_onceReads.push_back({notifyId, sourceKind, sourceId, status});
}
void OSTREL_CDECL onCommError(QList<QueuedRequest> *failed, int sourceKind, int flag)
{
    g_commErrors.push_back({failed != nullptr && failed->isEmpty(), sourceKind, flag});
}

class ExchangeLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = std::make_unique<DriverLibrary>(QX768_LIBRARY_PATH);
        ASSERT_TRUE(lib->loaded()) << lib->error;
        g_onceReads.clear();
        g_commErrors.clear();
        info = testSettings();
        info.notifyId = 77;
        info.attachClear1 = info.attachClear2 = 5;
        lib->SetComInfo(&info);
        lib->RegistCallBackFuncIntf(onOnceReadDone, onCommError);
    }

    int rebuild(const QList<ReadVarInfo> &vars) { return lib->ReCreatReadVarList(&vars); }

    int set(int area, const char *address, const char *values, int count, int station = 1, int kind = 0)
    {
        const QString text = qs(address);
        const QByteArray v = hex(values);
        return lib->SetRegisterData(nullptr, area, &text, station, &v, count, kind, 1);
    }

    QByteArray get(int area, const char *address, int count, int station = 1)
    {
        const QString text = qs(address);
        QByteArray values;
        EXPECT_EQ(lib->GetRegisterData(0, area, &text, station, &values, count), 1);
        return values;
    }

    int queueOnceRead(int area, const char *address, int count, int kind, int id, int tag = 1)
    {
        VarRequest r{};
        r.areaType = area;
        r.addressText = qs(address);
        r.length = count;
        r.sourceKind = kind;
        r.sourceId = id;
        r.tag = tag;
        return lib->AddListOnceReadVar(&r, 0);
    }

    int queueWrite(int area, int start, int length, const char *data, int kind = 0, int station = 1, int mode = 0)
    {
        VarRequest r = writeRequest(area, start, length, hex(data), station);
        r.sourceKind = kind;
        return lib->AddListWriteVar(&r, mode);
    }

    // One pass of the host's loop: -1 when there was nothing to send, else
    // the result code. The frame's kind is kept in lastKind.
    int exchange()
    {
        PendingFrame *f = lib->ComCommunication();
        if (f == nullptr)
            return -1;
        lastFrame = f->bytes.left(f->sendLength);
        const QByteArray reply = plc.answer(lastFrame, info.altFraming != 0);
        ComResult *r = lib->DataCom(&reply, reply.size());
        lastKind = r->queueKind;
        return r->resultCode;
    }

    std::unique_ptr<DriverLibrary> lib;
    ComInfo info;
    ScriptedPlc plc;
    QByteArray lastFrame;
    int lastKind = -1;
};

} // namespace

TEST_F(ExchangeLoop, SetupCallsAsTheHostSeesThem)
{
    EXPECT_EQ(info.attachClear1, 0);
    EXPECT_EQ(info.attachClear2, 0);
    EXPECT_EQ(lib->QueryFinishFlag(), 1);
    lib->FlashLocalRegister(1, 2, 3);
    EXPECT_EQ(lib->QueryFinishFlag(), 1);
    const QString text = qs("100");
    EXPECT_EQ(lib->PLCAddressChangeIntef(7, &text), 99);
    EXPECT_EQ(lib->PLCAddressChangeIntef(7, nullptr), -1);
    ComResult *r = lib->DataCom(nullptr, 0);
    EXPECT_EQ(r->resultCode, 1);
    EXPECT_EQ(r->queueKind, 100);
    EXPECT_EQ(lib->ComCommunication(), nullptr);
    EXPECT_EQ(info.scanDone, 1);
}

TEST_F(ExchangeLoop, QueuePatternWithAllThreeQueuesBusy)
{
    rebuild({var(7, "1", 1), var(7, "50", 1)});
    for (int i = 0; i < 12; ++i)
        queueWrite(7, 100 + i, 1, "01 00", 0, 1, 1);
    for (int i = 0; i < 12; ++i)
        queueOnceRead(7, "200", 1, 3, i);
    std::vector<int> kinds;
    for (int i = 0; i < 22; ++i) {
        ASSERT_EQ(exchange(), 1);
        kinds.push_back(lastKind);
    }
    const std::vector<int> want = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0};
    EXPECT_EQ(kinds, want);
}

TEST_F(ExchangeLoop, SixWritesAloneFiveThenNothingThenTheSixth)
{
    for (int i = 0; i < 6; ++i)
        queueWrite(7, i, 1, "05 00", 0, 1, 1);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(exchange(), 1) << i;
    info.scanDone = 0;
    EXPECT_EQ(exchange(), -1);
    EXPECT_EQ(info.scanDone, 1);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(lastKind, 1);
    EXPECT_EQ(plc.station(1).holding[5], 5);
}

TEST_F(ExchangeLoop, RetriesThenGiveUpWithTheSourceKindOffset)
{
    queueWrite(7, 0, 1, "01 00", 3);
    queueWrite(7, 1, 1, "01 00", 3);
    plc.faults = {Fault::BadCrc, Fault::BadCrc, Fault::BadCrc};
    PendingFrame *first = lib->ComCommunication();
    ASSERT_NE(first, nullptr);
    const QByteArray firstBytes = first->bytes;
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(info.retryCount, 1);
    // While the frame is outstanding the same frame comes back, counters unchanged.
    EXPECT_EQ(lib->ComCommunication()->bytes, firstBytes);
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 11 + 3);
    EXPECT_EQ(info.retryCount, 0);
    ASSERT_EQ(g_commErrors.size(), 1u);
    EXPECT_TRUE(g_commErrors[0].listEmpty);
    EXPECT_EQ(g_commErrors[0].sourceKind, 3);
    EXPECT_EQ(g_commErrors[0].flag, 1);
    // One station: the give-up purged every queued write.
    EXPECT_EQ(exchange(), -1);

    const struct {
        Fault fault;
        int kind;
        int code;
    } families[] = {{Fault::NoReply, 0, 41}, {Fault::WrongLength, 5, 76}, {Fault::Exception, 11, 82},
                    {Fault::BadCrc, 12, 11}, {Fault::NoReply, -1, 41}};
    for (const auto &f : families) {
        queueWrite(7, 0, 1, "01 00", f.kind);
        plc.faults = {f.fault, f.fault, f.fault};
        EXPECT_EQ(exchange(), 0);
        EXPECT_EQ(exchange(), 0);
        EXPECT_EQ(exchange(), f.code) << f.kind;
    }
    // The error callback came with every give-up.
    EXPECT_EQ(g_commErrors.size(), 6u);
}

TEST_F(ExchangeLoop, ARightCrcFromTheWrongStationOrWithTheWrongEchoIsABadReply)
{
    plc.station(1).holding[0] = 0x1234;
    rebuild({var(7, "1", 1)});
    plc.faults = {Fault::WrongStation, Fault::WrongStation, Fault::WrongStation};
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 11);
    EXPECT_EQ(toHex(get(7, "1", 1)), "00 00"); // nothing of the stranger's reply was stored
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(get(7, "1", 1)), "34 12");

    queueWrite(7, 3, 1, "05 00", 4);
    plc.faults = {Fault::WrongEcho};
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 1); // sent again, and this time echoed right
    EXPECT_EQ(plc.received.size(), 6);
    EXPECT_EQ(plc.received.last(), plc.received.at(4));

    // The record framing's peers are judged by the CRC alone.
    info.altFraming = 1;
    rebuild({var(7, "1", 1)});
    plc.station(1).holding[0] = 0x5678;
    plc.faults = {Fault::WrongStation};
    EXPECT_EQ(exchange(), 1);
}

TEST_F(ExchangeLoop, RequestsToStationsThatAreNotAByteAreNeverSent)
{
    // Cut to a byte, 256 would be a broadcast that every PLC executes.
    for (const int framing : {0, 1}) {
        info.altFraming = framing;
        info.stationNo = 256;
        rebuild({var(7, "1", 1)});
        queueWrite(7, 0, 1, "01 00", 0, -1, 1);
        queueWrite(7, 0, 1, "01 00", 0, 300, 1);
        EXPECT_EQ(exchange(), -1) << framing;
        EXPECT_EQ(exchange(), -1) << framing;
    }
    EXPECT_TRUE(plc.received.isEmpty());
}

TEST_F(ExchangeLoop, NoBlockIsLongerThanOneModbusRequestCarries)
{
    // A block length far above the protocol's limits cuts at the limits:
    // 125 registers or 250 bytes of bits a read, 123 registers a write (116
    // in the record framing), and every value still arrives.
    info.maxBlockLength = 1000;
    EXPECT_EQ(rebuild({var(7, "1", 300), var(1, "1", 2100)}), 5);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(exchange(), 1) << i;
    QStringList quantities;
    for (const QByteArray &frame : plc.received)
        quantities << QString::number(static_cast<std::uint8_t>(frame.at(4)) << 8 | static_cast<std::uint8_t>(frame.at(5)));
    EXPECT_EQ(quantities.join(QLatin1Char(' ')), qs("2000 104 125 125 50"));

    QByteArray words;
    for (int i = 0; i < 300; ++i)
        words.append(static_cast<char>(i)).append('\x00');
    const QString one = qs("1001");
    EXPECT_EQ(lib->SetRegisterData(nullptr, 7, &one, 1, &words, 300, 0, 1), 3);
    for (const int length : {123, 123, 54}) {
        ASSERT_EQ(exchange(), 1);
        EXPECT_EQ(static_cast<std::uint8_t>(lastFrame.at(5)), length);
    }
    EXPECT_EQ(plc.station(1).holding[1000 + 299], 299 & 0xFF);

    info.altFraming = 1;
    EXPECT_EQ(lib->SetRegisterData(nullptr, 7, &one, 1, &words, 300, 0, 1), 3);
    QStringList written;
    for (int i = 0; i < 6 && written.size() < 3; ++i) {
        ASSERT_EQ(exchange(), 1);
        if (lastKind == QueueKindWrite)
            written << QString::number(static_cast<std::uint8_t>(lastFrame.at(12)));
    }
    EXPECT_EQ(written.join(QLatin1Char(' ')), qs("116 116 68"));

    // A pass-through request beyond them has no frame and leaves its queue.
    info.altFraming = 0;
    plc.received.clear();
    queueWrite(7, 0, 124, "", 0, 1, 1);
    VarRequest read = request(7, 0, 126);
    EXPECT_EQ(lib->AddListOnceReadVar(&read, 1), 1);
    ASSERT_EQ(exchange(), 1); // the cyclic list goes on
    EXPECT_EQ(lastKind, 0);
    EXPECT_EQ(plc.received.size(), 1) << toHex(plc.received.value(0));
}

TEST_F(ExchangeLoop, FailuresSpreadBetweenGoodRepliesNeverGiveUp)
{
    rebuild({var(7, "1", 1)});
    queueWrite(7, 10, 1, "09 00", 0, 1, 1);
    for (int i = 0; i < 30; ++i) {
        plc.faults = {Fault::NoReply, Fault::BadCrc};
        ASSERT_EQ(exchange(), 0) << i;
        ASSERT_EQ(exchange(), 0) << i;
        ASSERT_EQ(exchange(), 1) << i;
        ASSERT_EQ(info.retryCount, 0);
    }
    EXPECT_TRUE(g_commErrors.empty());
    EXPECT_EQ(plc.station(1).holding[10], 9);
}

// A coil frame writes its one coil whatever the request's length: queued
// behind a write in progress, coil 5 on, off, on ends on, each write of it
// counting as writing it when the queue merges.
TEST_F(ExchangeLoop, EveryCoilWriteOverlapsItsCoilWhateverItsLength)
{
    const char *on = "01 05 00 04 FF 00 CD FB";
    const char *off = "01 05 00 04 00 00 8C 0B";
    const struct {
        const char *name;
        int lengths[3]; // of the writes on, off, on
        std::vector<const char *> frames;
        int coil;
    } cases[] = {
        {"on_1_off_0_on_1", {1, 0, 1}, {on, off, on}, 1},
        {"on_1_off_negative_on_1", {1, -1, 1}, {on, off, on}, 1},
        {"on_0_off_1_on_0", {0, 1, 0}, {on, off, on}, 1},
        // Writes alike (the same length too) replace each other in place.
        {"on_1_off_1_on_1_merges", {1, 1, 1}, {on}, 1},
        {"on_0_off_0_on_0_merges", {0, 0, 0}, {on}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plc.station(1).coils[4] = 0;
        queueWrite(7, 0, 1, "01 00");
        PendingFrame *inProgress = lib->ComCommunication();
        ASSERT_NE(inProgress, nullptr);
        EXPECT_EQ(toHex(inProgress->bytes.left(inProgress->sendLength)), "01 06 00 00 00 01 48 0A");
        queueWrite(1, 4, c.lengths[0], "01");
        queueWrite(1, 4, c.lengths[1], "00");
        queueWrite(1, 4, c.lengths[2], "01");
        ASSERT_EQ(exchange(), 1); // the write in progress
        std::vector<std::string> frames;
        while (exchange() == 1)
            frames.push_back(toHex(lastFrame));
        EXPECT_EQ(frames, std::vector<std::string>(c.frames.begin(), c.frames.end()));
        EXPECT_EQ(plc.station(1).coils[4], c.coil);
    }
}

TEST_F(ExchangeLoop, GivenUpCyclicReadRotatesAndPurgesWritesOneStation)
{
    rebuild({var(7, "1", 1), var(7, "50", 1)});
    plc.faults = {Fault::NoReply, Fault::NoReply, Fault::NoReply};
    EXPECT_EQ(exchange(), 0);
    // Queued while the read is outstanding: purged by its give-up.
    queueWrite(7, 5, 1, "01 00", 0, 2);
    queueWrite(7, 6, 1, "01 00", 0, 3);
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 41);
    EXPECT_EQ(g_commErrors.size(), 1u);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(lastKind, 0);
    EXPECT_EQ(plc.received.last(), hex("01 03 00 31 00 01 D5 C5")); // the rotated list goes on at word 49
}

TEST_F(ExchangeLoop, GivenUpCyclicReadPurgesOnlyItsStationSeveralStations)
{
    info.multiStation = 1;
    rebuild({var(7, "1", 1, 2)});
    plc.faults = {Fault::NoReply, Fault::NoReply, Fault::NoReply};
    EXPECT_EQ(exchange(), 0);
    queueWrite(7, 5, 1, "07 00", 0, 2);
    queueWrite(7, 6, 1, "08 00", 0, 3);
    queueWrite(7, 7, 1, "09 00", 0, 2);
    VarRequest once = request(7, 0, 1, 2);
    once.addressText = qs("9");
    once.sourceId = -1;
    lib->AddListOnceReadVar(&once, 0);
    once.station = 3;
    lib->AddListOnceReadVar(&once, 0);
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 41);
    // Left: station 3's write and once-read.
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(lastKind, 1);
    EXPECT_EQ(plc.station(3).holding[6], 8);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(lastKind, 2);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(lastKind, 0);
    EXPECT_EQ(plc.station(2).holding[5], 0);
    EXPECT_EQ(plc.station(2).holding[7], 0);
}

TEST_F(ExchangeLoop, OnceReadInThreeBlocksCallsBackOnceWithStatus1)
{
    for (int i = 0; i < 200; ++i)
        plc.station(1).coils[10000 + i] = i % 3 == 0;
    EXPECT_EQ(queueOnceRead(2, "1", 200, 4, 9), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(exchange(), 1);
        EXPECT_EQ(g_onceReads.size(), i == 2 ? 1u : 0u);
    }
    ASSERT_EQ(g_onceReads.size(), 1u);
    EXPECT_EQ(g_onceReads[0].notifyId, 77);
    EXPECT_EQ(g_onceReads[0].sourceKind, 4);
    EXPECT_EQ(g_onceReads[0].sourceId, 9);
    EXPECT_EQ(g_onceReads[0].status, 1);
    const QByteArray bits = get(2, "1", 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(bits.at(i), i % 3 == 0 ? 1 : 0) << i;
}

TEST_F(ExchangeLoop, GivenUpOnceReadCallsBackWithStatus2)
{
    queueOnceRead(7, "1", 1, 6, 2);
    plc.faults = {Fault::BadCrc, Fault::BadCrc, Fault::BadCrc};
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(exchange(), 17);
    ASSERT_EQ(g_onceReads.size(), 1u);
    EXPECT_EQ(g_onceReads[0].status, 2);
    EXPECT_EQ(g_onceReads[0].sourceId, 2);
    EXPECT_EQ(g_commErrors.size(), 1u);
    EXPECT_EQ(g_commErrors[0].sourceKind, 6);
}

TEST_F(ExchangeLoop, ForeignRequestGetsCode100NothingStoredNoCallback)
{
    plc.station(1).holding[0] = 0x4242;
    queueOnceRead(7, "1", 1, 2, 2, /*tag*/ 1);
    info.localTag = 9; // the request now belongs to another tag
    EXPECT_EQ(exchange(), 100);
    EXPECT_TRUE(g_onceReads.empty());
    info.localTag = 1;
    EXPECT_EQ(toHex(get(7, "1", 1)), "00 00");
    // Its failures have their own family.
    queueOnceRead(7, "2", 1, 2, 2);
    info.localTag = 9;
    plc.faults = {Fault::NoReply, Fault::NoReply, Fault::NoReply};
    exchange();
    exchange();
    EXPECT_EQ(exchange(), 143);
    EXPECT_TRUE(g_onceReads.empty());
}

TEST_F(ExchangeLoop, ScanDoneAfterAFullRoundOfTheCyclicList)
{
    rebuild({var(7, "1", 1), var(7, "50", 1), var(7, "100", 1)});
    EXPECT_EQ(info.scanDone, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(exchange(), 1);
        EXPECT_EQ(info.scanDone, 0);
    }
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(info.scanDone, 1);
    plc.faults = {Fault::NoReply};
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(info.scanDone, 0);
}

TEST_F(ExchangeLoop, BroadcastExpectsNoReply)
{
    info.stationNo = 0;
    queueWrite(7, 3, 1, "02 00", 0, 0);
    PendingFrame *f = lib->ComCommunication();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->replyLength, 0);
    EXPECT_EQ(lib->DataCom(nullptr, 0)->resultCode, 1);
}

// In the record framing a read of a code outside the ten areas goes out
// awaiting no reply: when none comes it completes as a good reply does, and
// what was queued meanwhile stays queued.
TEST_F(ExchangeLoop, RecordReadAwaitingNoReplyCompletesWhenNoneComes)
{
    info.altFraming = 1;
    const struct {
        const char *name;
        int tag; // the local tag is 1
        const char *frame;
        int code;
        std::vector<int> onceReadStatuses;
    } cases[] = {
        {"local", 1, "16 04 00 01 01 00 0C 00 00 00 02 00 03 00 00 00 00 00 00 00 00 2D", 1, {1}},
        {"foreign", 2, "16 04 00 02 01 00 0C 00 00 00 02 00 03 00 00 00 00 00 00 00 00 2E", 100, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_onceReads.clear();
        g_commErrors.clear();
        VarRequest r{};
        r.areaType = 12;
        r.addressText = qs("1");
        r.startAddress = 2; // a code of no area keeps the start it is given
        r.length = 3;
        r.sourceKind = 4;
        r.sourceId = 9;
        r.tag = c.tag;
        ASSERT_EQ(lib->AddListOnceReadVar(&r, 0), 1);
        PendingFrame *f = lib->ComCommunication();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(toHex(f->bytes.left(f->sendLength)), c.frame);
        EXPECT_EQ(f->replyLength, 0);
        // A write queued while the read is on the line.
        EXPECT_EQ(queueWrite(7, 4, 1, "2A 00"), 1);
        const QByteArray nothing;
        ComResult *result = lib->DataCom(&nothing, 0);
        EXPECT_EQ(result->resultCode, c.code);
        EXPECT_EQ(result->queueKind, 2);
        EXPECT_EQ(info.retryCount, 0);
        std::vector<int> statuses;
        for (const OnceReadCall &call : g_onceReads)
            statuses.push_back(call.status);
        EXPECT_EQ(statuses, c.onceReadStatuses);
        EXPECT_TRUE(g_commErrors.empty());
        // The once-read has left its queue; the write goes out next.
        EXPECT_EQ(exchange(), 1);
        EXPECT_EQ(lastKind, 1);
        EXPECT_EQ(plc.station(1).holding[4], 0x2A);
        plc.station(1).holding[4] = 0;
        EXPECT_EQ(exchange(), -1);
    }
}

// A cyclic block of such a code (the several-stations list keeps it in the
// record framing) does not keep a scan from completing.
TEST_F(ExchangeLoop, ScanDoneWithABlockAwaitingNoReply)
{
    info.altFraming = 1;
    info.multiStation = 1;
    plc.station(1).holding[0] = 0x1234;
    ASSERT_EQ(rebuild({var(12, "1", 1, 1), var(7, "1", 1, 1)}), 2);
    int rounds = 0;
    while (info.scanDone == 0 && rounds < 6) {
        ++rounds;
        EXPECT_EQ(exchange(), 1) << rounds;
    }
    EXPECT_EQ(info.scanDone, 1);
    EXPECT_EQ(rounds, 3);
    EXPECT_TRUE(g_commErrors.empty());
    EXPECT_EQ(toHex(get(7, "1", 1)), "34 12");
}

TEST_F(ExchangeLoop, RecordFramingReadAndWrite)
{
    info.altFraming = 1;
    plc.station(1).holding[100] = 0x1234;
    plc.station(1).inputRegisters[5000] = 0x0BAD;
    rebuild({var(7, "101", 1), var(8, "1", 1)});
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(lastFrame), "16 00 00 01 01 00 07 00 00 00 64 00 01 00 00 00 00 00 00 00 00 84");
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(get(7, "101", 1)), "34 12");
    EXPECT_EQ(toHex(get(8, "1", 1)), "AD 0B");

    EXPECT_EQ(set(7, "11", "CD AB", 1, 1, 3), 1);
    EXPECT_EQ(toHex(get(7, "11", 1)), "00 00"); // not yet built
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(lastKind, 1);
    EXPECT_EQ(plc.station(1).holding[10], 0xABCD);
    EXPECT_EQ(toHex(get(7, "11", 1)), "CD AB");

    // A write to a read-only area is framed anyway in this framing.
    EXPECT_EQ(queueWrite(5, 2, 1, "11 22"), 1);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(lastFrame.at(6), 5);
    EXPECT_EQ(toHex(get(5, "3", 1)), "11 22");
}

TEST_F(ExchangeLoop, FullRoundPollWriteReadBack)
{
    for (int i = 0; i < 20; ++i)
        plc.station(1).holding[21000 + i] = static_cast<std::uint16_t>(0x100 + i);
    plc.station(1).coils[30003] = 1;
    rebuild({var(9, "1", 20), var(4, "1", 8)});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(get(9, "1", 2)), "00 01 01 01");
    EXPECT_EQ(toHex(get(4, "1", 5)), "00 00 00 01 00");

    EXPECT_EQ(set(9, "3", "AA 00 BB 00 CC 00", 3), 1);
    EXPECT_EQ(set(4, "1", "01", 1), 2);
    EXPECT_EQ(toHex(get(9, "3", 1)), "02 01"); // the image changes when the frame is built
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(exchange(), 1);
    EXPECT_EQ(plc.station(1).holding[21002], 0xAA);
    EXPECT_EQ(plc.station(1).holding[21004], 0xCC);
    EXPECT_EQ(plc.station(1).coils[30000], 1);
    EXPECT_EQ(toHex(get(9, "3", 3)), "AA 00 BB 00 CC 00");
    EXPECT_EQ(toHex(get(4, "1", 1)), "01");
}

TEST_F(ExchangeLoop, SeveralStationsKeepTheirOwnValues)
{
    info.multiStation = 1;
    plc.station(2).holding[0] = 2;
    plc.station(5).holding[0] = 5;
    EXPECT_EQ(rebuild({var(7, "1", 1, 2), var(7, "1", 1, 5)}), 2);
    ASSERT_EQ(exchange(), 1);
    ASSERT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(get(7, "1", 1, 2)), "02 00");
    EXPECT_EQ(toHex(get(7, "1", 1, 5)), "05 00");
    EXPECT_EQ(set(7, "1", "09 00", 1, 5), 1);
    ASSERT_EQ(exchange(), 1);
    EXPECT_EQ(plc.station(5).holding[0], 9);
    EXPECT_EQ(plc.station(2).holding[0], 2);
}

TEST_F(ExchangeLoop, CyclicEntryWithoutAFrameDoesNotStopPolling)
{
    info.multiStation = 1;
    // The rebuild keeps no block without an RTU frame (area code 12); one
    // appended as it is leaves the list when its turn comes.
    EXPECT_EQ(rebuild({var(12, "1", 1, 1), var(7, "1", 1, 1)}), 1);
    EXPECT_EQ(rebuild({}), 0);
    VarRequest frameless = request(12, 0, 1);
    VarRequest word = frameless;
    word.areaType = 7;
    EXPECT_EQ(lib->AddListReadVar(&frameless), 1);
    EXPECT_EQ(lib->AddListReadVar(&word), 2);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(plc.received.last().left(2)), "01 03");
}

TEST_F(ExchangeLoop, HostThreadsWorkWhileTheLoopRuns)
{
    // The communication loop on one thread; display reads, writes, once-reads
    // and rebuilds on another, as an HMI runtime makes them.
    rebuild({var(7, "1", 20), var(1, "1", 16)});
    std::atomic<bool> done{false};
    std::thread communication([&] {
        while (!done)
            exchange();
        // Enough turns to drain what the other thread queued.
        for (int i = 0; i < 2000; ++i)
            exchange();
    });
    const QString address = qs("5");
    for (int i = 0; i < 300; ++i) {
        QByteArray values;
        EXPECT_EQ(lib->GetRegisterData(0, 7, &address, 1, &values, 4), 1);
        EXPECT_EQ(values.size(), 8);
        const QByteArray word = QByteArray(1, static_cast<char>(i)) + QByteArray(1, '\0');
        EXPECT_GT(lib->SetRegisterData(nullptr, 7, &address, 1, &word, 1, 0, 1), 0);
        queueOnceRead(9, "1", 3, 2, i);
        if (i % 50 == 0) {
            EXPECT_GT(rebuild({var(7, "1", 20), var(1, "1", 16), var(9, "10", 5)}), 0);
        }
    }
    done = true;
    communication.join();
    EXPECT_EQ(plc.station(1).holding[4], 299 & 0xFF);
    EXPECT_EQ(g_onceReads.size(), 300u);
}

// A pass-through request whose operation disagrees with its frame: its reply
// is judged by the shape its function code calls for, and its operation
// decides the outcome: a read marked as a write completes with nothing
// stored, a write marked as a read completes too.
TEST_F(ExchangeLoop, PassThroughOperationOtherThanItsFrameStillCompletes)
{
    plc.station(1).holding[100] = 0x1234;
    VarRequest readAsWrite{};
    readAsWrite.operation = 1;
    readAsWrite.tag = 1;
    readAsWrite.areaType = 7;
    readAsWrite.startAddress = 100;
    readAsWrite.length = 1;
    readAsWrite.station = 1;
    EXPECT_EQ(lib->AddListOnceReadVar(&readAsWrite, 1), 1);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(lastFrame.left(2)), "01 03");
    EXPECT_EQ(toHex(get(7, "101", 1)), "00 00"); // nothing stored

    EXPECT_EQ(queueWrite(7, 50, 1, "78 56", 0, 1, 1), 1);
    VarRequest writeAsRead{};
    writeAsRead.tag = 1;
    writeAsRead.areaType = 7;
    writeAsRead.startAddress = 51;
    writeAsRead.length = 1;
    writeAsRead.station = 1;
    writeAsRead.data = hex("BC 9A");
    EXPECT_EQ(lib->AddListWriteVar(&writeAsRead, 1), 2);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(exchange(), 1);
    EXPECT_EQ(toHex(lastFrame.left(2)), "01 06");
    EXPECT_EQ(plc.station(1).holding[50], 0x5678);
    EXPECT_EQ(plc.station(1).holding[51], 0x9ABC);
    EXPECT_EQ(exchange(), -1);
    EXPECT_TRUE(g_commErrors.empty());
}

// A once-read queued as given (mode 1) goes out with the host's own start:
// a bit reply from a start that is not a multiple of 8 lands bit for bit
// from that start, and the bits around it keep their values.
TEST_F(ExchangeLoop, PassThroughOnceReadsLandAtTheirOwnStart)
{
    const auto passThrough = [&](int area, int start, int length) {
        VarRequest r = request(area, start, length);
        return lib->AddListOnceReadVar(&r, 1);
    };
    // After five once-reads in a row the driver lets one turn pass.
    const auto served = [&] {
        const int code = exchange();
        return code == -1 ? exchange() : code;
    };
    const char *const pattern = "AC DB 35"; // 24 inputs from 452, least significant bit first
    const QByteArray bytes = hex(pattern);
    for (int multiStation : {0, 1}) {
        SCOPED_TRACE(multiStation ? "several stations" : "one station");
        info.multiStation = multiStation;
        ScriptedPlc::Memory &m = plc.station(1);
        for (int i = 448; i < 480; ++i)
            m.inputs[i] = 1;
        for (int i = 350; i < 360; ++i)
            m.holding[i] = 0x1111;
        ASSERT_EQ(passThrough(0, 448, 4), 1);
        ASSERT_EQ(passThrough(7, 350, 10), 2);
        ASSERT_EQ(served(), 1);
        ASSERT_EQ(served(), 1);

        for (int i = 448; i < 480; ++i)
            m.inputs[i] = 0;
        for (int j = 0; j < 24; ++j)
            m.inputs[452 + j] = (static_cast<unsigned char>(bytes.at(j / 8)) >> (j % 8)) & 1;
        for (int k = 0; k < 3; ++k)
            m.holding[353 + k] = static_cast<std::uint16_t>(0x0A01 + k);
        ASSERT_EQ(passThrough(0, 452, 3), 1);
        ASSERT_EQ(served(), 1);
        EXPECT_EQ(toHex(lastFrame.left(6)), "01 02 01 C4 00 18");
        ASSERT_EQ(passThrough(7, 353, 3), 1);
        ASSERT_EQ(served(), 1);
        EXPECT_EQ(toHex(lastFrame.left(6)), "01 03 01 61 00 03");

        const QByteArray bits = get(0, "449", 32);
        QByteArray expected(32, 1);
        for (int j = 0; j < 24; ++j)
            expected[4 + j] = static_cast<char>(m.inputs[452 + j]);
        EXPECT_EQ(toHex(bits), toHex(expected));
        EXPECT_EQ(toHex(get(7, "353", 5)), "11 11 01 0A 02 0A 03 0A 11 11");
    }
}

// What the integrator's guide warns of, as a host meets it.
TEST_F(ExchangeLoop, TheGuidesPitfalls)
{
    // A variable outside its area is dropped without a word: area 5 holds
    // 512 words, so "990" makes no block, while its last word "512" does.
    EXPECT_EQ(rebuild({var(5, "1", 1), var(5, "300", 1), var(5, "990", 20)}), 2);
    EXPECT_EQ(rebuild({var(5, "512", 1)}), 1);
    EXPECT_EQ(rebuild({var(5, "513", 1)}), 0);

    // A bit block starts on a byte and counts bytes: coils 13..32 are the
    // block at 8 of 3 bytes, in ComResult too.
    plc.station(1).coils[12] = 1;
    ASSERT_EQ(rebuild({var(1, "13", 20)}), 1);
    PendingFrame *f = lib->ComCommunication();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(toHex(f->bytes.left(f->sendLength)), "01 01 00 08 00 18 BD C2");
    const QByteArray reply = plc.answer(f->bytes.left(f->sendLength), false);
    const ComResult *r = lib->DataCom(&reply, reply.size());
    EXPECT_EQ(r->resultCode, ResultLocalGood);
    EXPECT_EQ(r->queueKind, QueueKindCyclic);
    EXPECT_EQ(r->areaType, 1);
    EXPECT_EQ(r->startAddress, 8);
    EXPECT_EQ(r->length, 3);

    // GetRegisterData: 1 and `count` elements; with one station the station
    // plays no part, and a value never read is 0, as a good 0 is.
    EXPECT_EQ(toHex(get(1, "13", 2, 0)), "01 00");
    EXPECT_EQ(toHex(get(1, "13", 2, 200)), "01 00");
    EXPECT_EQ(toHex(get(7, "1", 2)), "00 00 00 00");

    // scanDone never comes while one block keeps failing, though every
    // block finishes each pass, good or given up.
    ASSERT_EQ(rebuild({var(7, "1", 1), var(7, "100", 1)}), 2);
    info.scanDone = 0;
    int goodReads = 0, givenUp = 0;
    for (int i = 0; i < 60; ++i) {
        f = lib->ComCommunication();
        ASSERT_NE(f, nullptr);
        const QByteArray frame = f->bytes.left(f->sendLength);
        const bool refused = frame.startsWith(hex("01 03 00 63"));
        const QByteArray answer = refused ? QByteArray() : plc.answer(frame, false);
        const ComResult *result = lib->DataCom(&answer, answer.size());
        if (result->resultCode == ResultLocalGood)
            ++goodReads;
        else if (result->resultCode != ResultRetry)
            ++givenUp;
        EXPECT_EQ(info.scanDone, 0);
    }
    EXPECT_EQ(givenUp, 15); // each give-up takes retryLimit + 1 = 3 tries, the good block 1
    EXPECT_EQ(goodReads, 15);
}
