#include "support/driver_fixture.h"
#include "driver/list_calls.h"

using qx768::addListOnceReadVar;
using qx768::addListWriteVar;

namespace {

class Queues : public DriverTest {
protected:
    static VarRequest write(int area, int start, int length, const char *data, int station = 1)
    {
        return writeRequest(area, start, length, hex(data), station);
    }
    static VarRequest onceRead(int area, const char *address, int count, int kind = 4, int id = 9)
    {
        VarRequest r = request(area, 0, count);
        r.addressText = qs(address);
        r.sourceKind = kind;
        r.sourceId = id;
        r.aux1 = 77;
        r.aux2 = 88;
        return r;
    }
    int addWrite(const VarRequest &r, int mode = 0) { return addListWriteVar(*driver, &r, mode); }
    int addOnce(VarRequest &r, int mode = 0) { return addListOnceReadVar(*driver, &r, mode); }
};

} // namespace

TEST_F(Queues, WriteBehindTheFirstIsReplacedInPlace)
{
    EXPECT_EQ(addWrite(write(7, 10, 1, "01 00")), 1); // in progress
    EXPECT_EQ(addWrite(write(7, 10, 1, "02 00")), 2); // exactly one entry: appended, not merged
    EXPECT_EQ(addWrite(write(7, 20, 1, "03 00")), 3);
    EXPECT_EQ(addWrite(write(7, 10, 1, "04 00")), 3); // replaces the second entry
    EXPECT_EQ(toHex(driver->writeVarList.at(0).data), "01 00");
    EXPECT_EQ(toHex(driver->writeVarList.at(1).data), "04 00");
    EXPECT_EQ(driver->writeVarList.at(2).startAddress, 20);
    // Another station or length is another write.
    EXPECT_EQ(addWrite(write(7, 10, 1, "05 00", 2)), 4);
    EXPECT_EQ(addWrite(write(7, 10, 2, "05 00 06 00")), 5);
}

TEST_F(Queues, ReplacementNeverOvertakesAnOverlappingLaterWrite)
{
    addWrite(write(7, 0, 1, "00 00"));           // in progress
    addWrite(write(7, 10, 2, "01 00 02 00"));    // words 10, 11
    addWrite(write(7, 11, 1, "03 00"));          // word 11 again
    EXPECT_EQ(addWrite(write(7, 10, 2, "04 00 05 00")), 4); // appended: word 11 must end as 05 00
    EXPECT_EQ(toHex(driver->writeVarList.at(1).data), "01 00 02 00");
    EXPECT_EQ(toHex(driver->writeVarList.at(3).data), "04 00 05 00");
    // A later write of another station or area does not overlap.
    addWrite(write(6, 10, 2, "00 00 00 00"));
    addWrite(write(7, 11, 1, "00 00", 2));
    EXPECT_EQ(addWrite(write(7, 10, 2, "06 00 07 00")), 6);
    EXPECT_EQ(toHex(driver->writeVarList.at(3).data), "06 00 07 00");
}

TEST_F(Queues, WriteQueueHolds255AndMode1HasNoLimit)
{
    for (int i = 0; i < 300; ++i)
        addWrite(write(7, i, 1, "00 00"));
    EXPECT_EQ(driver->writeVarList.size(), 255);
    EXPECT_EQ(addWrite(write(7, 1000, 1, "00 00")), 255);
    EXPECT_EQ(addWrite(write(7, 100, 1, "AA 00")), 255); // still replaces
    EXPECT_EQ(toHex(driver->writeVarList.at(100).data), "AA 00");
    EXPECT_EQ(addWrite(write(7, 0, 1, "00 00"), 1), 256);
    EXPECT_EQ(addWrite(write(7, 0, 1, "00 00"), 1), 257);
}

TEST_F(Queues, OnceReadConvertsAndSplits)
{
    VarRequest r = onceRead(1, "5", 10);
    r.station = 42;
    EXPECT_EQ(addOnce(r), 1);
    const QueuedRequest &q = driver->onceReadVarList.at(0);
    EXPECT_EQ(q.startAddress, 0);
    EXPECT_EQ(q.length, 2);
    EXPECT_EQ(q.station, 1); // one station: stationNo
    EXPECT_EQ(q.aux1 | q.aux2, 0);
    EXPECT_EQ(r.aux1, 0); // the host's record is rewritten

    VarRequest big = onceRead(2, "1", 200, 5, 1);
    EXPECT_EQ(addOnce(big), 4);
    EXPECT_EQ(driver->onceReadVarList.at(1).startAddress, 0);
    EXPECT_EQ(driver->onceReadVarList.at(1).length, 10);
    EXPECT_EQ(driver->onceReadVarList.at(2).startAddress, 80);
    EXPECT_EQ(driver->onceReadVarList.at(3).startAddress, 160);
    EXPECT_EQ(driver->onceReadVarList.at(3).length, 5);
    EXPECT_EQ(big.startAddress, 160); // the record holds the last piece
    EXPECT_EQ(big.length, 5);

    VarRequest words = onceRead(7, "3", 25, 5, 2);
    EXPECT_EQ(addOnce(words), 7);
    EXPECT_EQ(driver->onceReadVarList.at(6).startAddress, 22);
    EXPECT_EQ(driver->onceReadVarList.at(6).length, 5);
}

TEST_F(Queues, OnceReadDuplicatesIncludingTheFirstAreNotQueued)
{
    VarRequest a = onceRead(7, "1", 2);
    EXPECT_EQ(addOnce(a), 1);
    VarRequest same = onceRead(7, "1", 2);
    EXPECT_EQ(addOnce(same), 1);
    VarRequest otherRequester = onceRead(7, "1", 2, 4, 10);
    EXPECT_EQ(addOnce(otherRequester), 2);
    VarRequest zero = onceRead(7, "1", 0);
    EXPECT_EQ(addOnce(zero), 2);
    // Mode 1 appends anything, unconverted.
    VarRequest raw = onceRead(7, "1", 2);
    raw.startAddress = 1234;
    EXPECT_EQ(addOnce(raw, 1), 3);
    EXPECT_EQ(driver->onceReadVarList.at(2).startAddress, 1234);
    EXPECT_EQ(driver->onceReadVarList.at(2).aux1, 77);
}

TEST_F(Queues, OnceReadLimitAndInvalidAddress)
{
    for (int i = 0; i < 1100; ++i) {
        VarRequest r = onceRead(7, "1", 1, 1, i);
        addOnce(r);
    }
    EXPECT_EQ(driver->onceReadVarList.size(), 1024);

    VarRequest bad = onceRead(7, "0", 5);
    const VarRequest before = bad;
    EXPECT_EQ(addOnce(bad), 0);
    EXPECT_EQ(bad.aux1, before.aux1);
    EXPECT_EQ(bad.startAddress, before.startAddress);
    EXPECT_EQ(bad.length, before.length);
}

TEST_F(Queues, OnceReadSeveralStationsKeepsTheStationAndOtherAreasKeepTheStart)
{
    info.multiStation = 1;
    VarRequest r = onceRead(7, "1", 1);
    r.station = 42;
    addOnce(r);
    EXPECT_EQ(driver->onceReadVarList.at(0).station, 42);
    VarRequest odd = onceRead(12, "1", 3);
    odd.startAddress = 77;
    addOnce(odd);
    EXPECT_EQ(driver->onceReadVarList.at(1).startAddress, 77);
    EXPECT_EQ(driver->onceReadVarList.at(1).length, 3);
}

TEST_F(Queues, OnceReadBadBlockLengthAndHugeCounts)
{
    info.maxBlockLength = 0;
    VarRequest r = onceRead(7, "1", 3);
    EXPECT_EQ(addOnce(r), 3);
    info.maxBlockLength = 100;
    VarRequest huge = onceRead(5, "500", 2147483647, 7, 7);
    EXPECT_EQ(addOnce(huge), 4); // stops at the area's end (512 words)
    VarRequest hugeBits = onceRead(0, "2147483647", 2147483647, 8, 8);
    EXPECT_EQ(addOnce(hugeBits), 4);
    VarRequest negative = onceRead(1, "1", -8, 9, 9);
    EXPECT_EQ(addOnce(negative), 4);
}
