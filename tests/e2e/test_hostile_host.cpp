// A host that gets everything wrong: nulls, counts and addresses at the ends
// of int, area codes and stations that do not exist, settings at their
// extremes, calls before the settings, replies of a megabyte. Each answer is
// the one the README's table of defined answers gives; nothing crashes,
// hangs or leaks (the asan configuration checks the last), and the queues
// and the several-stations image stay within stated bounds.
#include "driver_library.h"
#include "heap_in_use.h"
#include "scripted_plc.h"
#include "support/hex.h"
#include "support/host_records.h"
#include "support/test_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

int g_onceReadsDone = 0;
int g_commErrors = 0;
void OSTREL_CDECL onOnceReadDone(int, int, int, int) { ++g_onceReadsDone; }
void OSTREL_CDECL onCommError(QList<QueuedRequest> *, int, int) { ++g_commErrors; }

constexpr int kArea7Words = 8192;

class HostileHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = std::make_unique<DriverLibrary>(QX768_LIBRARY_PATH);
        ASSERT_TRUE(lib->loaded()) << lib->error;
        g_onceReadsDone = g_commErrors = 0;
        info = testSettings();
    }

    void configure()
    {
        lib->SetComInfo(&info);
        lib->RegistCallBackFuncIntf(onOnceReadDone, onCommError);
    }

    int getRegister(int area, const QString &address, QByteArray &values, int count, int station = 1)
    {
        return lib->GetRegisterData(0, area, &address, station, &values, count);
    }

    int setRegister(int area, const QString &address, const QByteArray &values, int count, int station = 1)
    {
        return lib->SetRegisterData(nullptr, area, &address, station, &values, count, 0, 0);
    }

    // One pass of the host's loop against the scripted PLC: -1 when there
    // was nothing to send, else the result code.
    int exchange()
    {
        PendingFrame *f = lib->ComCommunication();
        if (f == nullptr)
            return -1;
        const QByteArray frame = f->bytes.left(f->sendLength);
        const QByteArray reply = plc.answer(frame, info.altFraming != 0);
        return lib->DataCom(&reply, reply.size())->resultCode;
    }

    // Runs the loop until two calls in a row have nothing to send (the
    // second clears the burst counters); fails when that takes more than
    // `limit` passes.
    void drain(int limit = 20000)
    {
        int idle = 0;
        for (int i = 0; i < limit; ++i) {
            idle = exchange() == -1 ? idle + 1 : 0;
            if (idle == 2)
                return;
        }
        ADD_FAILURE() << "the queues did not drain in " << limit << " passes";
    }

    std::unique_ptr<DriverLibrary> lib;
    ComInfo info;
    ScriptedPlc plc;
};

} // namespace

// The first two rows of the table of defined answers, in one table: calls
// before SetComInfo, after SetComInfo(nullptr) with a frame in flight, and
// null pointers with the settings in place.
TEST_F(HostileHost, NoSettingsAndNullPointersAnswerAsDocumented)
{
    enum class Phase { Unset, Cleared, NullPointers };
    const QString one = qs("1");
    const QString five = qs("5");
    const QByteArray word = hex("34 12");
    const QByteArray readReply = hex("01 03 02 00 00 B8 44");
    const QList<ReadVarInfo> vars{var(7, "1", 1)};
    QByteArray values = hex("AB CD");
    VarRequest once = readRequest(7, 0, 1);
    const VarRequest pending = writeRequest(7, 3, 1, word);
    const auto isNull = [](const void *p) { return p == nullptr ? 1 : 0; };
    struct Row {
        const char *name;
        Phase phase;
        std::function<int()> run;
        int expected;
    };
    const std::vector<Row> rows{
        {"ComCommunication", Phase::Unset, [&] { return isNull(lib->ComCommunication()); }, 1},
        {"DataCom, nothing", Phase::Unset, [&] { return lib->DataCom(nullptr, 0)->resultCode; }, ResultLocalGood},
        {"DataCom, queue kind", Phase::Unset, [&] { return lib->DataCom(nullptr, 0)->queueKind; }, QueueKindNone},
        {"DataCom, bytes", Phase::Unset, [&] { return lib->DataCom(&word, 2)->resultCode; }, ResultLocalGood},
        {"DataCom, a read's reply", Phase::Unset, [&] { return lib->DataCom(&readReply, 7)->resultCode; },
         ResultLocalGood},
        {"ReCreatReadVarList: the current count", Phase::Unset, [&] { return lib->ReCreatReadVarList(&vars); }, 0},
        {"AddListOnceReadVar converting", Phase::Unset, [&] { return lib->AddListOnceReadVar(&once, 0); }, 0},
        {"GetRegisterData", Phase::Unset, [&] { return getRegister(7, five, values, 1); }, 0},
        {"SetRegisterData", Phase::Unset, [&] { return setRegister(7, five, word, 1); }, 0},
        {"PLCAddressChangeIntef", Phase::Unset, [&] { return lib->PLCAddressChangeIntef(7, &five); }, 4},
        {"QueryFinishFlag", Phase::Unset, [&] { return lib->QueryFinishFlag(); }, 1},
        // These need no settings and work.
        {"AddListWriteVar", Phase::Unset, [&] { return lib->AddListWriteVar(&pending, 0); }, 1},
        {"AddListOnceReadVar mode 1", Phase::Unset, [&] { return lib->AddListOnceReadVar(&once, 1); }, 1},
        {"AddListReadVar", Phase::Unset, [&] { return lib->AddListReadVar(&once); }, 1},

        {"ComCommunication, a frame in flight", Phase::Cleared, [&] { return isNull(lib->ComCommunication()); }, 1},
        {"DataCom, nothing", Phase::Cleared, [&] { return lib->DataCom(nullptr, 0)->resultCode; }, ResultLocalGood},
        {"DataCom, bytes", Phase::Cleared, [&] { return lib->DataCom(&word, 2)->resultCode; }, ResultLocalGood},
        {"ReCreatReadVarList: the current count", Phase::Cleared, [&] { return lib->ReCreatReadVarList(&vars); },
         1},
        {"AddListOnceReadVar converting", Phase::Cleared, [&] { return lib->AddListOnceReadVar(&once, 0); }, 0},
        {"GetRegisterData", Phase::Cleared, [&] { return getRegister(7, five, values, 1); }, 0},
        {"SetRegisterData", Phase::Cleared, [&] { return setRegister(7, five, word, 1); }, 0},
        {"PLCAddressChangeIntef", Phase::Cleared, [&] { return lib->PLCAddressChangeIntef(7, &five); }, 4},
        {"QueryFinishFlag", Phase::Cleared, [&] { return lib->QueryFinishFlag(); }, 1},
        {"AddListOnceReadVar mode 1", Phase::Cleared, [&] { return lib->AddListOnceReadVar(&once, 1); }, 2},

        {"PLCAddressChangeIntef", Phase::NullPointers, [&] { return lib->PLCAddressChangeIntef(7, nullptr); }, -1},
        {"AddListReadVar", Phase::NullPointers, [&] { return lib->AddListReadVar(nullptr); }, 0},
        {"AddListWriteVar: the current count", Phase::NullPointers, [&] { return lib->AddListWriteVar(nullptr, 0); },
         1},
        {"AddListWriteVar mode 1", Phase::NullPointers, [&] { return lib->AddListWriteVar(nullptr, 1); }, 1},
        {"AddListOnceReadVar", Phase::NullPointers, [&] { return lib->AddListOnceReadVar(nullptr, 0); }, 0},
        {"AddListOnceReadVar mode 1", Phase::NullPointers, [&] { return lib->AddListOnceReadVar(nullptr, 1); }, 0},
        {"ReCreatReadVarList: the current count", Phase::NullPointers, [&] { return lib->ReCreatReadVarList(nullptr); },
         0},
        {"GetRegisterData, text", Phase::NullPointers, [&] { return lib->GetRegisterData(0, 7, nullptr, 1, &values, 1); },
         0},
        {"GetRegisterData, values", Phase::NullPointers, [&] { return lib->GetRegisterData(0, 7, &one, 1, nullptr, 1); },
         0},
        {"SetRegisterData, text", Phase::NullPointers,
         [&] { return lib->SetRegisterData(nullptr, 7, nullptr, 1, &values, 1, 0, 0); }, 0},
        {"SetRegisterData, text and values", Phase::NullPointers,
         [&] { return lib->SetRegisterData(nullptr, 7, nullptr, 1, nullptr, 1, 0, 0); }, 0},
        {"SetRegisterData, values: zeros", Phase::NullPointers,
         [&] { return lib->SetRegisterData(nullptr, 7, &one, 1, nullptr, 2, 0, 0); }, 2},
        {"DataCom, count 7, nothing in flight", Phase::NullPointers,
         [&] { return lib->DataCom(nullptr, 7)->resultCode; }, ResultLocalGood},
    };
    const auto run = [&](Phase phase) {
        for (const Row &row : rows) {
            if (row.phase == phase) {
                EXPECT_EQ(row.run(), row.expected) << row.name << " (phase " << static_cast<int>(phase) << ")";
            }
        }
        // Nothing was changed by the calls refused.
        EXPECT_EQ(toHex(values), "AB CD");
        EXPECT_EQ(once.startAddress, 0);
    };

    run(Phase::Unset);

    // With a frame in flight the settings go: nothing goes out, and the same
    // frame comes back with the settings.
    configure();
    PendingFrame *f = lib->ComCommunication();
    ASSERT_NE(f, nullptr);
    const QByteArray inFlight = f->bytes;
    lib->SetComInfo(nullptr);
    run(Phase::Cleared);
    lib->SetComInfo(&info);
    f = lib->ComCommunication();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytes, inFlight);
    const QList<ReadVarInfo> none;
    EXPECT_EQ(lib->ReCreatReadVarList(&none), 0);
    drain();
    EXPECT_EQ(plc.station(1).holding[3], 0x1234);
    EXPECT_EQ(g_onceReadsDone, 1);

    const VarRequest w = writeRequest(7, 0, 1, hex("01 00"));
    EXPECT_EQ(lib->AddListWriteVar(&w, 0), 1);
    values = hex("AB CD");
    run(Phase::NullPointers);
    plc.station(1).holding[1] = 0x7777;
    drain();
    // The null values array wrote zeros to words 0 and 1.
    EXPECT_EQ(plc.station(1).holding[0], 0);
    EXPECT_EQ(plc.station(1).holding[1], 0);
    // A null reply to a frame in flight counts as nothing received, whatever
    // count comes with it: retried, then given up as no reply.
    EXPECT_EQ(lib->ReCreatReadVarList(&vars), 1);
    ASSERT_NE(lib->ComCommunication(), nullptr);
    EXPECT_EQ(lib->DataCom(nullptr, 8)->resultCode, ResultRetry);
    EXPECT_EQ(info.retryCount, 1);
    EXPECT_EQ(lib->DataCom(nullptr, 9)->resultCode, ResultRetry);
    EXPECT_EQ(lib->DataCom(nullptr, 9)->resultCode, ResultLocalNoReply);
}

TEST_F(HostileHost, MaxBlockLengthWithinTheProtocolEveryElementStillTravels)
{
    // Below 1 counts as 1; up to 123 (the most registers one write carries)
    // every element is read and written whatever the setting. 200 words, so
    // that their pieces fit the write queue even one word a piece.
    const int settings[] = {INT_MIN, -100000, -1, 0, 1, 2, 7, 10, 100, 123};
    configure();
    for (int i = 0; i < 300; ++i) {
        plc.station(1).holding[i] = static_cast<std::uint16_t>(0x5000 + i);
        plc.station(1).coils[i] = i % 3 == 0;
    }
    int round = 0;
    for (const int m : settings) {
        SCOPED_TRACE(m);
        ++round;
        info.maxBlockLength = m;
        const QList<ReadVarInfo> vars{var(7, "1", 300), var(1, "1", 300)};
        ASSERT_GT(lib->ReCreatReadVarList(&vars), 0);
        QByteArray words;
        for (int i = 0; i < 200; ++i)
            words.append(static_cast<char>(i)).append(static_cast<char>(round));
        EXPECT_GT(setRegister(9, qs("1"), words, 200), 0);
        VarRequest once = readRequest(8, 0, 300);
        once.sourceId = round;
        EXPECT_GT(lib->AddListOnceReadVar(&once, 0), 0);
        const int before = g_onceReadsDone;
        for (int pass = 0; pass < 5000 && (g_onceReadsDone == before || info.scanDone == 0); ++pass)
            exchange();
        info.scanDone = 0;
        for (int pass = 0; pass < 5000 && info.scanDone == 0; ++pass)
            exchange();
        ASSERT_EQ(g_onceReadsDone, before + 1);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(plc.station(1).holding[21000 + i], (round << 8 | i) & 0xFFFF) << i;
        QByteArray shown;
        EXPECT_EQ(getRegister(7, qs("1"), shown, 300), 1);
        QByteArray bits;
        EXPECT_EQ(getRegister(1, qs("1"), bits, 300), 1);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(static_cast<std::uint8_t>(shown.at(2 * i)), (0x5000 + i) & 0xFF) << i;
            ASSERT_EQ(bits.at(i), i % 3 == 0 ? 1 : 0) << i;
        }
    }
    EXPECT_EQ(g_commErrors, 0);
}

TEST_F(HostileHost, MaxBlockLengthBeyondTheProtocolNeitherCrashesNorHangs)
{
    configure();
    for (const int m : {124, 126, 251, 1000, 65535, 65536, INT_MAX}) {
        SCOPED_TRACE(m);
        info.maxBlockLength = m;
        const QList<ReadVarInfo> vars{var(7, "1", 8192), var(2, "1", 8192)};
        EXPECT_GT(lib->ReCreatReadVarList(&vars), 0);
        EXPECT_GT(setRegister(7, qs("1"), QByteArray(600, '\x01'), 300), 0);
        VarRequest once = readRequest(7, 0, 8192);
        lib->AddListOnceReadVar(&once, 0);
        for (int pass = 0; pass < 200; ++pass)
            exchange();
    }
}

TEST_F(HostileHost, CountsAndAddressesAtTheEndsOfInt)
{
    configure();
    plc.station(1).holding[8191] = 0x0102;
    drain();
    const QList<ReadVarInfo> vars{var(7, "8192", 1)};
    ASSERT_GT(lib->ReCreatReadVarList(&vars), 0);
    exchange();
    const QList<ReadVarInfo> none;
    EXPECT_EQ(lib->ReCreatReadVarList(&none), 0);
    const struct {
        const char *address;
        int count;
        int result;
        const char *values; // after a call on "AB CD"
    } reads[] = {
        {"1", -1, 1, "AB CD"},
        {"1", INT_MIN, 1, "AB CD"},
        {"1", 0, 1, "AB CD"},
        {"8192", 1, 1, "02 01"},
        {"2147483647", 2, 1, "00 00 00 00"},
        {"2147483648", 1, 0, "AB CD"},
        {"0", 1, 0, "AB CD"},
        {"-1", 1, 0, "AB CD"},
        {"", 1, 0, "AB CD"},
        {"x", 1, 0, "AB CD"},
        {"99999999999999999999", 1, 0, "AB CD"},
    };
    for (const auto &r : reads) {
        QByteArray values = hex("AB CD");
        EXPECT_EQ(getRegister(7, qs(r.address), values, r.count), r.result) << r.address << " " << r.count;
        EXPECT_EQ(toHex(values), r.values) << r.address << " " << r.count;
    }
    // A count whose bytes no byte array holds is refused.
    QByteArray huge = hex("AB");
    EXPECT_EQ(getRegister(7, qs("1"), huge, INT_MAX), 0);
    EXPECT_EQ(toHex(huge), "AB");

    // Writes: a negative count does nothing; a huge one stops at the area's end.
    EXPECT_EQ(setRegister(7, qs("1"), hex("11 11"), -1), 0);
    EXPECT_EQ(setRegister(7, qs("1"), hex("11 11"), INT_MIN), 0);
    EXPECT_EQ(setRegister(7, qs("2147483647"), hex("11 11"), 1), 0);
    EXPECT_EQ(setRegister(1, qs("2048"), hex("01 01"), INT_MAX), 1);
    EXPECT_EQ(setRegister(7, qs("8190"), hex("01 00 02 00 03 00"), INT_MAX), 2);
    drain();
    EXPECT_EQ(plc.station(1).holding[8189], 1);
    EXPECT_EQ(plc.station(1).holding[8190], 2);
    EXPECT_EQ(plc.station(1).holding[8191], 3);
    EXPECT_EQ(plc.station(1).holding[8192], 0);
    EXPECT_EQ(plc.station(1).coils[2047], 1);
    EXPECT_EQ(plc.station(1).coils[2048], 0);
    info.writeMode = 0;
    EXPECT_EQ(setRegister(7, qs("1"), hex("11 11"), -1), 1);
    EXPECT_EQ(setRegister(7, qs("8192"), QByteArray(1000, '\x05'), INT_MAX), 1);
    QByteArray last;
    EXPECT_EQ(getRegister(7, qs("8192"), last, 1), 1);
    EXPECT_EQ(toHex(last), "05 05");
    info.writeMode = 2;

    // Once-reads: a huge count with blocks of 1 fills the queue to its bound
    // and no further; a negative one queues nothing.
    info.maxBlockLength = 1;
    VarRequest once = readRequest(2, 0, INT_MAX);
    EXPECT_EQ(lib->AddListOnceReadVar(&once, 0), 1024);
    once = readRequest(2, 0, INT_MAX);
    once.sourceId = 2;
    EXPECT_EQ(lib->AddListOnceReadVar(&once, 0), 1024);
    drain();
    once = readRequest(7, 0, -5);
    EXPECT_EQ(lib->AddListOnceReadVar(&once, 0), 0);

    // Pass-through requests at the ends of int are sent or dropped, never crash.
    for (const int start : {INT_MIN, -1, 0, 65535, 65536, INT_MAX})
        for (const int length : {INT_MIN, -1, 0, 1, 65536, INT_MAX}) {
            const VarRequest w = writeRequest(7, start, length, hex("01 00"));
            lib->AddListWriteVar(&w, 1);
            const VarRequest c = writeRequest(1, start, length, hex("01"));
            lib->AddListWriteVar(&c, 1);
            VarRequest r = readRequest(9, start, length);
            lib->AddListOnceReadVar(&r, 1);
        }
    drain();
    info.altFraming = 1;
    for (const int start : {INT_MIN, -1, INT_MAX})
        for (const int length : {INT_MIN, -1, 0, INT_MAX}) {
            const VarRequest w = writeRequest(7, start, length, QByteArray(300, '\x01'));
            lib->AddListWriteVar(&w, 1);
        }
    drain();
}

TEST_F(HostileHost, AreaCodesOutOfRange)
{
    configure();
    const QString one = qs("1");
    for (const int area : {-1, 10, 12, 255, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(area);
        QByteArray values = hex("AB");
        EXPECT_EQ(getRegister(area, one, values, 1), 1);
        EXPECT_EQ(toHex(values), "AB");
        EXPECT_EQ(setRegister(area, one, hex("01 00"), 1), 0);
        info.writeMode = 0;
        EXPECT_EQ(setRegister(area, one, hex("01 00"), 1), 1);
        info.writeMode = 2;
        // Queued as given, no RTU frame exists: they leave their queue and
        // the next request goes out in the same call.
        const VarRequest w = writeRequest(area, 0, 1, hex("01 00"));
        lib->AddListWriteVar(&w, 1);
        VarRequest r = readRequest(area, 0, 1);
        lib->AddListOnceReadVar(&r, 1);
        const VarRequest good = writeRequest(7, 40, 1, hex("09 00"));
        lib->AddListWriteVar(&good, 1);
        plc.received.clear();
        drain();
        ASSERT_EQ(plc.received.size(), 1);
        EXPECT_EQ(toHex(plc.received.at(0).left(4)), "01 06 00 28");
    }
    // The one-station rebuild skips them; the several-stations rebuild keeps
    // them where the framing sends them (the record framing), and polling goes
    // on past them.
    const QList<ReadVarInfo> vars{var(10, "1", 1), var(255, "1", 1), var(7, "1", 1)};
    EXPECT_EQ(lib->ReCreatReadVarList(&vars), 1);
    info.multiStation = 1;
    EXPECT_EQ(lib->ReCreatReadVarList(&vars), 1);
    info.altFraming = 1;
    EXPECT_EQ(lib->ReCreatReadVarList(&vars), 3);
    const PendingFrame *f = lib->ComCommunication();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(static_cast<std::uint8_t>(f->bytes.at(6)), 10); // the area code's low byte
    EXPECT_EQ(f->replyLength, 0); // no reply layout is known for it
}

TEST_F(HostileHost, StationsThatAreNotAByteGetNoFrame)
{
    configure();
    for (const int station : {-1, 256, 257, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(station);
        const VarRequest w = writeRequest(7, 5, 1, hex("01 00"), station);
        lib->AddListWriteVar(&w, 1);
        VarRequest r = readRequest(7, 5, 1, station);
        lib->AddListOnceReadVar(&r, 1);
        lib->AddListReadVar(&r);
        info.stationNo = station;
        EXPECT_GT(setRegister(7, qs("6"), hex("02 00"), 1), 0);
        info.stationNo = 1;
    }
    const VarRequest good = writeRequest(7, 40, 1, hex("09 00"));
    lib->AddListWriteVar(&good, 1);
    drain();
    // Only the good write went out: nothing to another station, no broadcast.
    ASSERT_EQ(plc.received.size(), 1);
    EXPECT_EQ(toHex(plc.received.at(0).left(4)), "01 06 00 28");
    EXPECT_EQ(plc.station(0).holding[5], 0);
    EXPECT_EQ(plc.station(255).holding[5], 0);
}

TEST_F(HostileHost, RepliesOfAMegabyteAndCountsThatLie)
{
    info.retryLimit = 1000;
    configure();
    plc.station(1).holding[4] = 0xBEEF;
    VarRequest once = readRequest(7, 4, 1);
    ASSERT_EQ(lib->AddListOnceReadVar(&once, 0), 1);
    PendingFrame *f = lib->ComCommunication();
    ASSERT_NE(f, nullptr);
    const QByteArray frame = f->bytes;
    const QByteArray good = plc.answer(frame, false);
    ASSERT_EQ(good.size(), f->replyLength);
    QByteArray megabyte(1 << 20, '\xA5');
    const QByteArray shortReply = good.left(3);
    const QByteArray empty;
    const struct {
        const char *name;
        const QByteArray *reply;
        int received;
    } bad[] = {
        {"1 MB, all counted", &megabyte, megabyte.size()},
        {"1 MB, INT_MAX", &megabyte, INT_MAX},
        {"1 MB, -1", &megabyte, -1},
        {"1 MB, INT_MIN", &megabyte, INT_MIN},
        {"1 MB, the expected count", &megabyte, good.size()},
        {"short reply, the expected count", &shortReply, good.size()},
        {"empty reply, the expected count", &empty, good.size()},
        {"good reply, one byte more", &good, good.size() + 1},
        {"good reply, one byte less", &good, good.size() - 1},
        {"null reply, the expected count", nullptr, good.size()},
    };
    int failures = 0;
    for (const auto &b : bad) {
        EXPECT_EQ(lib->DataCom(b.reply, b.received)->resultCode, ResultRetry) << b.name;
        EXPECT_EQ(info.retryCount, ++failures) << b.name;
        PendingFrame *again = lib->ComCommunication();
        ASSERT_NE(again, nullptr) << b.name;
        EXPECT_EQ(again->bytes, frame) << b.name;
    }
    QByteArray value;
    ASSERT_EQ(getRegister(7, qs("5"), value, 1), 1);
    EXPECT_EQ(toHex(value), "00 00");
    // A megabyte that starts with the good reply: only the counted bytes matter.
    megabyte.replace(0, good.size(), good);
    EXPECT_EQ(lib->DataCom(&megabyte, good.size())->resultCode, ResultLocalGood);
    ASSERT_EQ(getRegister(7, qs("5"), value, 1), 1);
    EXPECT_EQ(toHex(value), "EF BE");
    EXPECT_EQ(g_onceReadsDone, 1);
}

// The merging queues keep their bounds whatever the host sends; the
// pass-through queues (mode 1) grow by one entry a call, each entry costing
// at most kEntryBytes plus its data array, which is shared with the host's
// while neither changes it; the several-stations image grows to at most
// kStationImageBytes for each station ever read or written, and no further
// however often the same values are read.
constexpr std::size_t kEntryBytes = 256;
constexpr std::size_t kStationImageBytes = 4u << 20;
// A cyclic block costs at most kBlockBytes, and a variable of an area code
// outside 0..9, which has no area end, makes at most 65,536 / maxBlockLength
// of them, however large its count: the README's ceiling per variable.
constexpr std::size_t kBlockBytes = 96;
constexpr std::size_t kAddressSpace = 65536;

TEST_F(HostileHost, MemoryStaysWithinItsBounds)
{
    configure();
    const QByteArray word = hex("01 00");
    int count = 0;
    for (int i = 0; i < 10000; ++i)
        count = setRegister(7, QString::number(1 + i % kArea7Words), word, 1);
    EXPECT_EQ(count, 255);
    for (int i = 0; i < 5000; ++i) {
        VarRequest once = readRequest(7, i, 1);
        once.sourceId = i;
        count = lib->AddListOnceReadVar(&once, 0);
    }
    EXPECT_EQ(count, 1024);
    drain();

    // Pass-through: requests that have no RTU frame (a write of a read-only
    // area, a read of negative length), so that one call of ComCommunication
    // removes them all again.
    const std::size_t passThroughBase = heapInUse();
    const int entries = 20000;
    const VarRequest w = writeRequest(3, 0, 1, hex("01"));
    VarRequest r = readRequest(3, 0, -1);
    for (int i = 0; i < entries; ++i) {
        ASSERT_EQ(lib->AddListWriteVar(&w, 1), i + 1);
        ASSERT_EQ(lib->AddListOnceReadVar(&r, 1), i + 1);
    }
    const std::size_t grown = heapInUse() - passThroughBase;
    RecordProperty("passThroughEntryBytes", static_cast<int>(grown / (2 * entries)));
    EXPECT_LE(grown, 2 * entries * kEntryBytes);
    drain();

    // Several stations: every element of every area of one station.
    info.multiStation = 1;
    const int elements[10] = {2048, 2048, 8192, 4096, 2048, 512, 512, 8192, 2048, 2048};
    const auto readStation = [&](int station) {
        for (int area = 0; area < 10; ++area) {
            QByteArray values;
            ASSERT_EQ(getRegister(area, qs("1"), values, elements[area], station), 1);
        }
    };
    const std::size_t imageBase = heapInUse();
    readStation(7);
    const std::size_t oneStation = heapInUse() - imageBase;
    RecordProperty("stationImageBytes", static_cast<int>(oneStation));
    EXPECT_LE(oneStation, kStationImageBytes);
    for (int i = 0; i < 5; ++i) {
        readStation(7);
        info.writeMode = 0;
        EXPECT_EQ(setRegister(7, qs("1"), QByteArray(2 * kArea7Words, '\x03'), kArea7Words, 7), 1);
        info.writeMode = 2;
    }
    EXPECT_LE(heapInUse() - imageBase, oneStation + (64u << 10));
}

// What the trust rules change: frames that one Modbus request cannot carry
// are never built, stations outside 0..255 do nothing in the several-stations
// image, and a read past an area's end fills the whole count.
namespace {

// The most one Modbus request carries.
constexpr int kMostReadWords = 125;
constexpr int kMostReadBits = 2000;
constexpr int kMostWriteWords = 123;

// Whether an RTU request frame keeps within the protocol: quantity 1 up to
// its function's limit, and for function 16 a byte count of twice it.
std::string protocolFault(const QByteArray &frame)
{
    const auto u8 = [&](int i) { return static_cast<std::uint8_t>(frame.at(i)); };
    const int function = u8(1);
    const int quantity = u8(4) << 8 | u8(5);
    switch (function) {
    case 1:
    case 2: return quantity >= 1 && quantity <= kMostReadBits ? "" : "bit read of " + std::to_string(quantity);
    case 3:
    case 4: return quantity >= 1 && quantity <= kMostReadWords ? "" : "word read of " + std::to_string(quantity);
    case 16:
        if (quantity < 1 || quantity > kMostWriteWords)
            return "write of " + std::to_string(quantity);
        return u8(6) == 2 * quantity && frame.size() == 9 + 2 * quantity ? "" : "byte count";
    default: return "";
    }
}

} // namespace

TEST_F(HostileHost, TrustRulesEveryFrameFitsTheProtocolAtAnyBlockLength)
{
    configure();
    for (int i = 0; i < 2048; ++i) {
        plc.station(1).holding[i] = static_cast<std::uint16_t>(0x6000 + i);
        plc.station(1).coils[10000 + i] = i % 5 == 0;
    }
    int round = 0;
    for (const int m : {124, 125, 126, 250, 251, 1000, 65536, INT_MAX}) {
        SCOPED_TRACE(m);
        ++round;
        info.maxBlockLength = m;
        for (const int framing : {0, 1}) {
            info.altFraming = framing;
            const QList<ReadVarInfo> vars{var(7, "1", 2048), var(2, "1", 2048)};
            ASSERT_GT(lib->ReCreatReadVarList(&vars), 0);
            QByteArray words;
            for (int i = 0; i < 600; ++i)
                words.append(static_cast<char>(i)).append(static_cast<char>(round + framing));
            EXPECT_GT(setRegister(9, qs("1"), words, 600), 0);
            plc.received.clear();
            info.scanDone = 0;
            for (int pass = 0; pass < 5000 && info.scanDone == 0; ++pass)
                exchange();
            info.scanDone = 0;
            for (int pass = 0; pass < 5000 && info.scanDone == 0; ++pass)
                exchange();
            for (const QByteArray &frame : plc.received) {
                if (framing == 0) {
                    ASSERT_EQ(protocolFault(frame), "") << toHex(frame.left(8));
                } else {
                    ASSERT_EQ(static_cast<std::uint8_t>(frame.at(0)), frame.size()) << toHex(frame.left(8));
                }
            }
            for (int i = 0; i < 600; ++i)
                ASSERT_EQ(plc.station(1).holding[21000 + i], ((round + framing) & 0xFF) << 8 | (i & 0xFF)) << i;
            QByteArray shown;
            QByteArray bits;
            EXPECT_EQ(getRegister(7, qs("1"), shown, 2048), 1);
            EXPECT_EQ(getRegister(2, qs("1"), bits, 2048), 1);
            for (int i = 0; i < 2048; ++i) {
                ASSERT_EQ(static_cast<std::uint8_t>(shown.at(2 * i)), i & 0xFF) << i;
                ASSERT_EQ(bits.at(i), i % 5 == 0 ? 1 : 0) << i;
            }
        }
    }
    EXPECT_EQ(g_commErrors, 0);
}

TEST_F(HostileHost, TrustRulesPassThroughBeyondTheProtocolLeavesItsQueue)
{
    configure();
    const struct {
        const char *name;
        int framing;
        VarRequest request;
        bool once;
    } beyond[] = {
        {"read of 126 words", 0, readRequest(7, 0, 126), true},
        {"read of 251 bytes of bits", 0, readRequest(1, 0, 251), true},
        {"write of 124 words", 0, writeRequest(7, 0, 124, QByteArray(248, '\x01')), false},
        {"record write whose length byte wraps", 1, writeRequest(7, 0, 117, QByteArray(234, '\x01')), false},
    };
    for (const auto &b : beyond) {
        SCOPED_TRACE(b.name);
        info.altFraming = b.framing;
        VarRequest r = b.request;
        if (b.once)
            lib->AddListOnceReadVar(&r, 1);
        else
            lib->AddListWriteVar(&r, 1);
        const VarRequest good = writeRequest(7, 40, 1, hex("09 00"));
        lib->AddListWriteVar(&good, 1);
        plc.received.clear();
        drain();
        ASSERT_EQ(plc.received.size(), 1);
    }
    EXPECT_EQ(g_commErrors, 0);
}

TEST_F(HostileHost, TrustRulesSeveralStationsOutsideAByteDoNothing)
{
    info.multiStation = 1;
    configure();
    const QString one = qs("1");
    for (const int station : {-1, 256, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(station);
        QByteArray values = hex("AB");
        EXPECT_EQ(getRegister(7, one, values, 1, station), 0);
        EXPECT_EQ(toHex(values), "AB");
        EXPECT_EQ(setRegister(7, one, hex("01 00"), 1, station), 0);
        info.writeMode = 0;
        EXPECT_EQ(setRegister(7, one, hex("01 00"), 1, station), 0);
        info.writeMode = 2;
    }
    drain();
    EXPECT_TRUE(plc.received.isEmpty());
    // And they take no memory however many are asked for.
    const std::size_t base = heapInUse();
    for (int station = 256; station < 10256; ++station) {
        QByteArray values;
        getRegister(7, one, values, 100, station);
    }
    EXPECT_LE(heapInUse() - base, 64u << 10);
}

TEST_F(HostileHost, TrustRulesReadPastAnAreasEndFillsTheCount)
{
    configure();
    info.writeMode = 0;
    EXPECT_EQ(setRegister(7, qs("8191"), hex("01 00 02 00"), 2), 1);
    for (const int multi : {0, 1}) {
        SCOPED_TRACE(multi);
        info.multiStation = multi;
        if (multi) {
            EXPECT_EQ(setRegister(7, qs("8191"), hex("01 00 02 00"), 2), 1);
        }
        QByteArray values;
        EXPECT_EQ(getRegister(7, qs("8191"), values, 5), 1);
        EXPECT_EQ(toHex(values), "01 00 02 00 00 00 00 00 00 00");
        QByteArray all;
        EXPECT_EQ(getRegister(7, qs("1"), all, kArea7Words + 100), 1);
        ASSERT_EQ(all.size(), 2 * (kArea7Words + 100));
        EXPECT_EQ(toHex(all.mid(2 * 8190, 6)), "01 00 02 00 00 00");
        QByteArray bits;
        EXPECT_EQ(getRegister(1, qs("2047"), bits, 10), 1);
        EXPECT_EQ(bits.size(), 10);
        QByteArray beyond = hex("AB");
        EXPECT_EQ(getRegister(7, qs("2147483647"), beyond, 3), 1);
        EXPECT_EQ(toHex(beyond), "00 00 00 00 00 00");
    }
}

// A broadcast write (station 0) reaches every station: a later broadcast
// never merges into an earlier one's place over a station's write queued
// between them, so that station ends with the value written last.
TEST_F(HostileHost, BroadcastNeverMergesOverAStationsWrite)
{
    info.multiStation = 1;
    configure();
    const QString address = qs("6");
    EXPECT_GT(setRegister(7, qs("1"), hex("00 00"), 1, 1), 0); // in progress first
    EXPECT_GT(setRegister(7, address, hex("01 00"), 1, 0), 0);
    EXPECT_GT(setRegister(7, address, hex("02 00"), 1, 1), 0);
    EXPECT_GT(setRegister(7, address, hex("03 00"), 1, 0), 0); // written last
    drain();
    // The last frame that writes word 5 must carry 3.
    QByteArray last;
    for (const QByteArray &frame : plc.received)
        if (frame.mid(1, 3) == hex("06 00 05"))
            last = frame.left(6);
    EXPECT_EQ(toHex(last), "00 06 00 05 00 03");
}

// A reply is judged by the rules of the framing its frame went out in: an
// RTU frame still in flight when the host switches to the record framing
// refuses a reply of another station, whose CRC is right.
TEST_F(HostileHost, AnRtuFrameKeepsTheModbusRulesAfterASwitchOfFraming)
{
    info.multiStation = 1;
    configure();
    plc.station(1).holding[0] = 0x1111;
    plc.station(2).holding[0] = 0x2222;
    const QList<ReadVarInfo> vars{var(7, "1", 1, 1)};
    lib->ReCreatReadVarList(&vars);
    PendingFrame *f = lib->ComCommunication();
    ASSERT_NE(f, nullptr);
    QByteArray toStation2 = f->bytes.left(f->sendLength);
    toStation2[0] = 2; // the scripted PLC answers as the station named
    const QByteArray reply = plc.answer(toStation2, false);
    info.altFraming = 1;
    EXPECT_EQ(lib->DataCom(&reply, reply.size())->resultCode, ResultRetry);
    QByteArray shown;
    EXPECT_EQ(getRegister(7, qs("1"), shown, 1, 1), 1);
    EXPECT_EQ(toHex(shown), "00 00");
}


TEST_F(HostileHost, AVariableWithoutAnAreaEndCostsAtMostItsCeiling)
{
    info.multiStation = 1;
    info.maxBlockLength = 1;
    configure();
    const QList<ReadVarInfo> vars{var(10, "1", INT_MAX, 1), var(200, "1", INT_MAX, 2), var(7, "1", 1, 3)};
    // RTU has no frame for these codes: the rebuild keeps none of their blocks.
    const std::size_t rtuBase = heapInUse();
    EXPECT_EQ(lib->ReCreatReadVarList(&vars), 1);
    EXPECT_LE(heapInUse() - rtuBase, 64u << 10);
    // The record framing sends them: pieces of 1 up to the 16-bit address space.
    info.altFraming = 1;
    const std::size_t recordBase = heapInUse();
    EXPECT_EQ(lib->ReCreatReadVarList(&vars), static_cast<int>(2 * kAddressSpace + 1));
    const std::size_t perVariable = (heapInUse() - recordBase) / 2;
    RecordProperty("unknownCodeVariableBytes", static_cast<int>(perVariable));
    EXPECT_LE(perVariable, kAddressSpace * kBlockBytes);
    // At a block length of 1000, a thousandth of the blocks.
    info.maxBlockLength = 1000;
    EXPECT_EQ(lib->ReCreatReadVarList(&vars), 2 * 66 + 1);
}
