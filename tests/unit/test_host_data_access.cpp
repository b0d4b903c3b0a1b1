#include "driver/register_data.h"
#include "support/driver_fixture.h"

using qx768::getRegisterData;
using qx768::setRegisterData;

namespace {

class HostData : public DriverTest {
protected:
    int get(int area, const char *address, QByteArray &values, int count, int station = 1)
    {
        const QString text = qs(address);
        return getRegisterData(*driver, area, &text, station, &values, count);
    }
    int set(int area, const char *address, const char *values, int count, int station = 1)
    {
        const QString text = qs(address);
        const QString host = qs("host");
        const QByteArray v = hex(values);
        return setRegisterData(*driver, &host, area, &text, station, &v, count, 3, 8);
    }
};

} // namespace

TEST_F(HostData, GetGrowsTheArrayOnlyAsNeeded)
{
    driver->registerImage.wordArea7[0] = 0x1234;
    QByteArray empty;
    EXPECT_EQ(get(7, "1", empty, 3), 1);
    EXPECT_EQ(toHex(empty), "34 12 00 00 00 00");
    QByteArray twenty(20, '\x55');
    EXPECT_EQ(get(7, "1", twenty, 2), 1);
    EXPECT_EQ(toHex(twenty.left(6)), "34 12 00 00 55 55");
    EXPECT_EQ(twenty.size(), 20);
}

TEST_F(HostData, GetRefusesBadAddressesAndLeavesValues)
{
    QByteArray values = hex("AA BB");
    for (const char *text : {"0", "", "x1", "-3"})
        EXPECT_EQ(get(7, text, values, 1), 0) << text;
    EXPECT_EQ(toHex(values), "AA BB");
    EXPECT_EQ(get(12, "1", values, 1), 1);
    EXPECT_EQ(toHex(values), "AA BB");
}

TEST_F(HostData, GetPastTheEndHoldsEveryElementCountedReadingZero)
{
    driver->registerImage.wordArea5[511] = 7;
    QByteArray values;
    EXPECT_EQ(get(5, "512", values, 3), 1);
    EXPECT_EQ(toHex(values), "07 00 00 00 00 00");
    // A host indexes by its count: the array holds that many elements,
    // whatever the start, however far past the area's 512 words.
    QByteArray all;
    EXPECT_EQ(get(5, "1", all, 1000), 1);
    EXPECT_EQ(all.size(), 2 * 1000);
    EXPECT_EQ(all.mid(2 * 511, 4), hex("07 00 00 00"));
    EXPECT_EQ(all.mid(2 * 512), QByteArray(2 * 488, '\0'));
    QByteArray far;
    EXPECT_EQ(get(0, "2147483647", far, 2), 1);
    EXPECT_EQ(toHex(far), "00 00");
    // A count whose bytes no byte array holds is refused, the array untouched.
    QByteArray huge = hex("AA");
    EXPECT_EQ(get(5, "1", huge, 2147483647), 0);
    EXPECT_EQ(toHex(huge), "AA");
}

TEST_F(HostData, GetSeveralStationsReadsUnseenValuesAsZeroWithoutMakingStorage)
{
    info.multiStation = 1;
    QByteArray bits;
    EXPECT_EQ(get(1, "1", bits, 16, 9), 1);
    EXPECT_EQ(bits, QByteArray(16, '\0'));
    EXPECT_EQ(driver->imageBlockList.size(), 0); // a read makes no image storage
    QByteArray words;
    EXPECT_EQ(get(7, "1", words, 3, 9), 1);
    EXPECT_EQ(toHex(words), "00 00 00 00 00 00");
    EXPECT_EQ(driver->imageBlockList.size(), 0);
}

TEST_F(HostData, ImageOnlyWritesChangeTheImageOfEveryArea)
{
    info.writeMode = 0;
    EXPECT_EQ(set(5, "1", "34 12", 1), 1);
    EXPECT_EQ(static_cast<std::uint16_t>(driver->registerImage.wordArea5[0]), 0x1234);
    EXPECT_EQ(set(0, "2", "01 01", 2), 1);
    EXPECT_EQ(driver->registerImage.bitArea0[0], 0x06);
    EXPECT_EQ(set(12, "1", "01", 1), 1);
    EXPECT_TRUE(driver->writeVarList.isEmpty());
    // Fewer values than the count: the rest stay as they were.
    EXPECT_EQ(set(5, "1", "78", 1), 1);
    EXPECT_EQ(static_cast<std::uint16_t>(driver->registerImage.wordArea5[0]), 0x1234);
    EXPECT_EQ(set(7, "0", "01 00", 1), 0);
}

TEST_F(HostData, WriteToPlcRefusesReadOnlyAreas)
{
    for (int area : {0, 3, 5, 8, 10, -1})
        EXPECT_EQ(set(area, "1", "01 00", 1), 0) << area;
    EXPECT_TRUE(driver->writeVarList.isEmpty());
    EXPECT_EQ(driver->registerImage.wordArea5[0], 0);
    EXPECT_EQ(set(1, "1", "01", 0), 0);
    EXPECT_EQ(set(7, "1", "01 00", -2), 0);
}

TEST_F(HostData, WriteToPlcOneRequestPerBit)
{
    EXPECT_EQ(set(1, "11", "01 00 01", 3), 3);
    ASSERT_EQ(driver->writeVarList.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QueuedRequest &r = driver->writeVarList.at(i);
        EXPECT_EQ(r.startAddress, 10 + i);
        EXPECT_EQ(r.length, 1);
        EXPECT_EQ(r.operation, 1);
        EXPECT_EQ(r.sourceKind, 3);
        EXPECT_EQ(r.sourceId, 8);
        EXPECT_EQ(r.hostText, qs("host"));
        EXPECT_EQ(r.addressText, qs("11"));
        EXPECT_EQ(r.station, 1);
    }
    EXPECT_EQ(toHex(driver->writeVarList.at(1).data), "00");
    // Missing values count as 0.
    EXPECT_EQ(set(2, "1", "", 1), 4);
    EXPECT_EQ(toHex(driver->writeVarList.at(3).data), "00");
    // The image is not changed while the last exchange succeeded.
    EXPECT_EQ(driver->registerImage.bitArea1[1], 0);
}

TEST_F(HostData, WriteToPlcWordsInPiecesOfTheBlockLength)
{
    info.maxBlockLength = 4;
    EXPECT_EQ(set(6, "1", "00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00", 10), 3);
    ASSERT_EQ(driver->writeVarList.size(), 3);
    const int starts[] = {0, 4, 8};
    const int lengths[] = {4, 4, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(driver->writeVarList.at(i).startAddress, starts[i]);
        EXPECT_EQ(driver->writeVarList.at(i).length, lengths[i]);
    }
    EXPECT_EQ(toHex(driver->writeVarList.at(2).data), "08 00 09 00");

    driver->writeVarList.clear();
    EXPECT_EQ(set(6, "1", "", 8), 2);

    driver->writeVarList.clear();
    EXPECT_EQ(set(7, "1", "34 12 56", 2), 1);
    EXPECT_EQ(toHex(driver->writeVarList.at(0).data), "34 12 56 00");
}

TEST_F(HostData, WriteToPlcWhileCommErrorAlsoUpdatesTheImage)
{
    driver->commError = true;
    EXPECT_EQ(set(7, "3", "34 12", 1), 1);
    EXPECT_EQ(static_cast<std::uint16_t>(driver->registerImage.wordArea7[2]), 0x1234);
    EXPECT_EQ(set(1, "1", "01", 1), 2);
    EXPECT_EQ(driver->registerImage.bitArea1[0], 0x01);
}

TEST_F(HostData, WritesPastTheAreaEndAreNotQueued)
{
    // Area 6 has 512 words; block length 10.
    EXPECT_EQ(set(6, "505", "", 30), 1);
    EXPECT_EQ(driver->writeVarList.at(0).startAddress, 504);
    EXPECT_EQ(set(6, "2147483647", "", 2147483647), 0);
    EXPECT_EQ(set(1, "2048", "01 01 01", 3), 2);
}

TEST_F(HostData, SeveralStationsImageWrites)
{
    info.multiStation = 1;
    info.writeMode = 0;
    EXPECT_EQ(set(1, "3", "01 01", 2, 5), 1);
    EXPECT_EQ(set(7, "1", "34 12", 1, 5), 1);
    QByteArray bits;
    get(1, "1", bits, 4, 5);
    EXPECT_EQ(toHex(bits), "00 00 01 01");
    QByteArray other;
    get(1, "1", other, 4, 6);
    EXPECT_EQ(toHex(other), "00 00 00 00");
    QByteArray word;
    get(7, "1", word, 1, 5);
    EXPECT_EQ(toHex(word), "34 12");
    EXPECT_EQ(driver->registerImage.bitArea1[0], 0);
}

TEST_F(HostData, SeveralStationsOnlyStationBytesHaveAnImage)
{
    info.multiStation = 1;
    info.writeMode = 0;
    for (int station : {0, 255, 256, -1, 2147483647}) {
        SCOPED_TRACE(station);
        // A station on the wire is one byte: any other names no station, and
        // both calls do nothing.
        const bool wire = station >= 0 && station <= 255;
        EXPECT_EQ(set(7, "1", "34 12", 1, station), wire ? 1 : 0);
        QByteArray word = hex("AA");
        EXPECT_EQ(get(7, "1", word, 1, station), wire ? 1 : 0);
        EXPECT_EQ(toHex(word), wire ? "34 12" : "AA");
    }
    info.writeMode = 2;
    EXPECT_EQ(set(7, "1", "34 12", 1, 256), 0);
    EXPECT_TRUE(driver->writeVarList.isEmpty());
    EXPECT_EQ(driver->imageBlockList.size(), 2);
}
