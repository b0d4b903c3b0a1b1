#include "driver/ostrel_qx768.h"
#include "driver/setup_calls.h"

#include <gtest/gtest.h>

#include <memory>

TEST(DriverObject, ConstructedEmptyWithQueueKind100AndZeroImage)
{
    // Fill the storage first so that a missing initialisation would show.
    alignas(Ostrel_QX768) unsigned char storage[sizeof(Ostrel_QX768)];
    std::fill(std::begin(storage), std::end(storage), 0xA5);
    auto *d = new (storage) Ostrel_QX768();

    EXPECT_EQ(d->settings, nullptr);
    EXPECT_EQ(d->onceReadDoneCallback, nullptr);
    EXPECT_EQ(d->commErrorCallback, nullptr);
    EXPECT_TRUE(d->readVarList.isEmpty() && d->writeVarList.isEmpty() && d->onceReadVarList.isEmpty());
    EXPECT_TRUE(d->frameList.isEmpty());
    EXPECT_EQ(d->imageBlockList.size(), 0);
    EXPECT_EQ(d->comResult.queueKind, 100);
    EXPECT_EQ(d->comResult.resultCode, 0);
    EXPECT_EQ(d->comResult.sourceKind, 0);
    EXPECT_EQ(d->comResult.station, 0);
    EXPECT_TRUE(d->comResult.hostText.isEmpty() && d->comResult.data.isEmpty());
    EXPECT_EQ(d->writeBurst, 0);
    EXPECT_EQ(d->onceReadBurst, 0);
    EXPECT_EQ(d->completedCount, 0);
    EXPECT_FALSE(d->commError);
    const auto *image = reinterpret_cast<const unsigned char *>(&d->registerImage);
    for (std::size_t i = 0; i < sizeof d->registerImage; ++i)
        ASSERT_EQ(image[i], 0u) << "image byte " << i;
    d->~Ostrel_QX768();
}

TEST(DriverObject, SetComInfoClearsOnlyTheAttachFields)
{
    Ostrel_QX768 d;
    ComInfo info;
    int *words = reinterpret_cast<int *>(&info);
    for (std::size_t i = 0; i < sizeof info / sizeof(int); ++i)
        words[i] = static_cast<int>(100 + i);
    ComInfo expected = info;
    expected.attachClear1 = 0;
    expected.attachClear2 = 0;

    qx768::setComInfo(d, &info);

    EXPECT_EQ(d.settings, &info);
    const int *want = reinterpret_cast<const int *>(&expected);
    for (std::size_t i = 0; i < sizeof info / sizeof(int); ++i)
        EXPECT_EQ(words[i], want[i]) << "word " << i;

    qx768::setComInfo(d, nullptr);
    EXPECT_EQ(d.settings, nullptr);
}

namespace {
void OSTREL_CDECL onceDone(int, int, int, int) {}
void OSTREL_CDECL commFailed(QList<QueuedRequest> *, int, int) {}
} // namespace

TEST(DriverObject, CallbacksAreStoredAndReplaced)
{
    Ostrel_QX768 d;
    qx768::registCallBackFuncIntf(d, onceDone, commFailed);
    EXPECT_EQ(d.onceReadDoneCallback, &onceDone);
    EXPECT_EQ(d.commErrorCallback, &commFailed);
    qx768::registCallBackFuncIntf(d, nullptr, nullptr);
    EXPECT_EQ(d.onceReadDoneCallback, nullptr);
    EXPECT_EQ(d.commErrorCallback, nullptr);
}
