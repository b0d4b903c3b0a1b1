// The scheduler and the dispatcher on a fresh driver object; the exchange
// loop as a host drives it is tested through the library's exports.
#include "driver/dispatcher.h"
#include "driver/scheduler.h"
#include "support/driver_fixture.h"
#include "driver/list_calls.h"
#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"

using qx768::comCommunication;
using qx768::dataCom;

namespace {

class Loop : public DriverTest {
protected:
    void queueWrite(int area, int start, int length, const char *data)
    {
        VarRequest r = request(area, start, length);
        r.operation = 1;
        r.data = hex(data);
        qx768::addListWriteVar(*driver, &r, 1);
    }
};

} // namespace

TEST_F(Loop, BuildingSetsTheFrameCountersWhateverTheyHeld)
{
    info.frameCount = 7;
    info.frameIndex = 5;
    driver->readVarList.append(request(7, 100, 10));
    PendingFrame *f = comCommunication(*driver);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(toHex(f->bytes), "01 03 00 64 00 0A 84 12");
    EXPECT_EQ(info.frameCount, 1);
    EXPECT_EQ(info.frameIndex, 0);
    EXPECT_EQ(driver->comResult.queueKind, 0);
}

TEST_F(Loop, RtuWriteUpdatesTheImageOnlyWhileTheLineIsGood)
{
    queueWrite(6, 10, 1, "34 12");
    driver->commError = true;
    ASSERT_NE(comCommunication(*driver), nullptr);
    EXPECT_EQ(driver->registerImage.wordArea6[10], 0);

    driver->frameList.clear();
    driver->commError = false;
    ASSERT_NE(comCommunication(*driver), nullptr);
    EXPECT_EQ(static_cast<std::uint16_t>(driver->registerImage.wordArea6[10]), 0x1234);
}

TEST_F(Loop, RecordWriteAlwaysUpdatesTheImageAndFramesReadOnlyAreas)
{
    info.altFraming = 1;
    driver->commError = true;
    queueWrite(5, 3, 1, "34 12");
    PendingFrame *f = comCommunication(*driver);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->sendLength, 24);
    EXPECT_EQ(static_cast<std::uint16_t>(driver->registerImage.wordArea5[3]), 0x1234);
}

TEST_F(Loop, UnbuildableRequestsLeaveTheirQueueAndTheChoiceGoesOn)
{
    queueWrite(5, 3, 1, "34 12"); // read-only area: no RTU frame
    queueWrite(12, 0, 1, "01");   // no area at all
    queueWrite(7, 0, 1, "01 00");
    QueuedRequest cyclic = request(12, 0, 1);
    driver->readVarList.append(cyclic);
    driver->readVarList.append(request(7, 0, 1));

    PendingFrame *f = comCommunication(*driver);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->request.areaType, 7);
    EXPECT_EQ(f->request.operation, 1);
    EXPECT_EQ(driver->writeVarList.size(), 1);
    EXPECT_EQ(driver->writeBurst, 1);
    // The read-only write still reached the image, as a built write would.
    EXPECT_EQ(static_cast<std::uint16_t>(driver->registerImage.wordArea5[3]), 0x1234);

    const QByteArray echo = f->bytes;
    EXPECT_EQ(dataCom(*driver, &echo, 8)->resultCode, 1);
    f = comCommunication(*driver);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->request.areaType, 7);
    EXPECT_EQ(driver->readVarList.size(), 1);
    EXPECT_EQ(driver->comResult.queueKind, 0);
}

TEST_F(Loop, RetryCountersNeverOverflow)
{
    info.retryLimit = 2147483647;
    info.retryCount = 2147483647;
    driver->readVarList.append(request(7, 0, 1));
    ASSERT_NE(comCommunication(*driver), nullptr);
    EXPECT_EQ(dataCom(*driver, nullptr, 0)->resultCode, 0);
    EXPECT_EQ(info.retryCount, 2147483647);
}

// A cyclic block's frame is built once and handed out again each round; it
// must always be exactly the frame the block's request and the framing in
// force give, however the block or the settings changed in between.
TEST_F(Loop, CyclicFramesHandedOutAgainAreTheFramesTheBlocksGiveNow)
{
    const auto round = [&] {
        QStringList sent;
        for (int i = 0; i < driver->readVarList.size(); ++i) {
            PendingFrame *f = comCommunication(*driver);
            if (f == nullptr)
                break;
            const PendingFrame expected = info.altFraming != 0 ? *qx768::buildRecordFrame(f->request, false)
                                                               : *qx768::buildRtuReadFrame(f->request);
            EXPECT_EQ(toHex(f->bytes), toHex(expected.bytes));
            EXPECT_EQ(f->replyLength, expected.replyLength);
            EXPECT_EQ(f->dataLength, expected.dataLength);
            sent << QString::fromStdString(toHex(f->bytes));
            dataCom(*driver, nullptr, 0); // no reply: with retries 0 each block is given up and rotated
        }
        return sent.join(QLatin1Char('|'));
    };
    info.retryLimit = 0;
    driver->readVarList.append(request(7, 100, 10));
    driver->readVarList.append(request(1, 16, 2));
    const QString first = round();
    EXPECT_EQ(round(), first);
    EXPECT_EQ(first, qs("01 03 00 64 00 0A 84 12|01 01 00 10 00 10 3C 03"));

    // The same blocks in new nodes (a deep copy of the list): the same frames.
    QList<QueuedRequest> copy;
    for (const QueuedRequest &block : driver->readVarList)
        copy.append(block);
    driver->readVarList = copy;
    EXPECT_EQ(round(), first);

    driver->readVarList[0].startAddress = 200; // the block changed in place
    EXPECT_NE(round(), first);
    EXPECT_TRUE(round().startsWith(qs("01 03 00 C8")));

    info.altFraming = 1; // the framing in force changed
    EXPECT_TRUE(round().startsWith(qs("16 00 00 01 01 00 07")));
    info.altFraming = 0;
    driver->readVarList.clear();
    driver->readVarList.append(request(7, 5, 1, 2)); // a new list, perhaps at a freed block's place
    EXPECT_EQ(round(), qs("02 03 00 05 00 01 94 38"));
}
