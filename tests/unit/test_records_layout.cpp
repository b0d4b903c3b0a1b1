// The records are shared with the host by layout. On the 32-bit target each
// field is one 32-bit word at 4 x (position - 1); natively the order holds.
#include "ostrel_qx768/records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#define FIELD_AT(Record, field, position)                                                                   \
    static_assert(sizeof(void *) != 4 || offsetof(Record, field) == 4 * ((position)-1), #Record "." #field)

static_assert(std::is_standard_layout<ComInfo>::value, "ComInfo");
static_assert(std::is_standard_layout<QueuedRequest>::value, "QueuedRequest");
static_assert(std::is_standard_layout<PendingFrame>::value, "PendingFrame");
static_assert(std::is_standard_layout<ComResult>::value, "ComResult");
static_assert(std::is_standard_layout<ReadVarInfo>::value, "ReadVarInfo");

FIELD_AT(ComInfo, maxBlockLength, 5);
FIELD_AT(ComInfo, stationNo, 7);
FIELD_AT(ComInfo, retryLimit, 8);
FIELD_AT(ComInfo, retryCount, 9);
FIELD_AT(ComInfo, multiStation, 10);
FIELD_AT(ComInfo, attachClear1, 11);
FIELD_AT(ComInfo, frameCount, 12);
FIELD_AT(ComInfo, frameIndex, 13);
FIELD_AT(ComInfo, attachClear2, 14);
FIELD_AT(ComInfo, altFraming, 15);
FIELD_AT(ComInfo, localTag, 16);
FIELD_AT(ComInfo, writeMode, 17);
FIELD_AT(ComInfo, scanDone, 18);
FIELD_AT(ComInfo, notifyId, 19);

#define REQUEST_FIELDS_AT(Record)                                                                           \
    FIELD_AT(Record, sourceKind, 1);                                                                        \
    FIELD_AT(Record, sourceId, 2);                                                                          \
    FIELD_AT(Record, operation, 3);                                                                         \
    FIELD_AT(Record, framing, 4);                                                                           \
    FIELD_AT(Record, tag, 5);                                                                               \
    FIELD_AT(Record, resultCode, 6);                                                                        \
    FIELD_AT(Record, hostText, 7);                                                                          \
    FIELD_AT(Record, addressText, 8);                                                                       \
    FIELD_AT(Record, areaType, 9);                                                                          \
    FIELD_AT(Record, startAddress, 10);                                                                     \
    FIELD_AT(Record, station, 11);                                                                          \
    FIELD_AT(Record, length, 12);                                                                           \
    FIELD_AT(Record, aux1, 13);                                                                             \
    FIELD_AT(Record, aux2, 14);                                                                             \
    FIELD_AT(Record, data, 15)

REQUEST_FIELDS_AT(QueuedRequest);
REQUEST_FIELDS_AT(ComResult);
FIELD_AT(ComResult, queueKind, 16);

FIELD_AT(PendingFrame, bytes, 1);
FIELD_AT(PendingFrame, sendLength, 2);
FIELD_AT(PendingFrame, replyLength, 3);
FIELD_AT(PendingFrame, dataOffset, 4);
FIELD_AT(PendingFrame, dataLength, 5);
FIELD_AT(PendingFrame, request, 6);
FIELD_AT(PendingFrame, reserved, 21);

static_assert(sizeof(void *) != 4 || sizeof(ComInfo) == 4 * 19, "ComInfo size");
static_assert(sizeof(void *) != 4 || sizeof(QueuedRequest) == 4 * 15, "QueuedRequest size");
static_assert(sizeof(void *) != 4 || sizeof(PendingFrame) == 4 * 23, "PendingFrame size");
static_assert(sizeof(void *) != 4 || sizeof(ComResult) == 4 * 16, "ComResult size");
static_assert(std::is_same<VarRequest, QueuedRequest>::value, "VarRequest shares the queued layout");

namespace {

// Offsets of the fields, in declaration order, for the run-time check that
// holds in every build: strictly increasing, and exactly 4 apart on 32 bits.
template <std::size_t N> void expectWordSequence(const std::size_t (&offsets)[N], std::size_t size)
{
    for (std::size_t i = 1; i < N; ++i)
        EXPECT_LT(offsets[i - 1], offsets[i]) << "field " << i + 1;
    if (sizeof(void *) == 4) {
        for (std::size_t i = 0; i < N; ++i)
            EXPECT_EQ(offsets[i], 4 * i) << "field " << i + 1;
        EXPECT_EQ(size, 4 * N);
    }
}

} // namespace

TEST(RecordsLayout, QueuedRequestAndComResultFieldsInOrder)
{
    const std::size_t request[] = {
        offsetof(QueuedRequest, sourceKind), offsetof(QueuedRequest, sourceId),
        offsetof(QueuedRequest, operation),  offsetof(QueuedRequest, framing),
        offsetof(QueuedRequest, tag),        offsetof(QueuedRequest, resultCode),
        offsetof(QueuedRequest, hostText),   offsetof(QueuedRequest, addressText),
        offsetof(QueuedRequest, areaType),   offsetof(QueuedRequest, startAddress),
        offsetof(QueuedRequest, station),    offsetof(QueuedRequest, length),
        offsetof(QueuedRequest, aux1),       offsetof(QueuedRequest, aux2),
        offsetof(QueuedRequest, data)};
    expectWordSequence(request, sizeof(QueuedRequest));

    const std::size_t result[] = {
        offsetof(ComResult, sourceKind), offsetof(ComResult, sourceId),    offsetof(ComResult, operation),
        offsetof(ComResult, framing),    offsetof(ComResult, tag),         offsetof(ComResult, resultCode),
        offsetof(ComResult, hostText),   offsetof(ComResult, addressText), offsetof(ComResult, areaType),
        offsetof(ComResult, startAddress), offsetof(ComResult, station),   offsetof(ComResult, length),
        offsetof(ComResult, aux1),       offsetof(ComResult, aux2),        offsetof(ComResult, data),
        offsetof(ComResult, queueKind)};
    expectWordSequence(result, sizeof(ComResult));
    // The result record begins with the request's fields at the same places.
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(request[i], result[i]);
}

TEST(RecordsLayout, ComInfoAndPendingFrameFieldsInOrder)
{
    const std::size_t info[] = {
        offsetof(ComInfo, hostReserved1), offsetof(ComInfo, hostReserved2), offsetof(ComInfo, hostReserved3),
        offsetof(ComInfo, hostReserved4), offsetof(ComInfo, maxBlockLength), offsetof(ComInfo, hostReserved5),
        offsetof(ComInfo, stationNo),     offsetof(ComInfo, retryLimit),    offsetof(ComInfo, retryCount),
        offsetof(ComInfo, multiStation),  offsetof(ComInfo, attachClear1),  offsetof(ComInfo, frameCount),
        offsetof(ComInfo, frameIndex),    offsetof(ComInfo, attachClear2),  offsetof(ComInfo, altFraming),
        offsetof(ComInfo, localTag),      offsetof(ComInfo, writeMode),     offsetof(ComInfo, scanDone),
        offsetof(ComInfo, notifyId)};
    expectWordSequence(info, sizeof(ComInfo));

    const std::size_t frame[] = {offsetof(PendingFrame, bytes), offsetof(PendingFrame, sendLength),
                                 offsetof(PendingFrame, replyLength), offsetof(PendingFrame, dataOffset),
                                 offsetof(PendingFrame, dataLength), offsetof(PendingFrame, request)};
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_LT(frame[i - 1], frame[i]);
    EXPECT_EQ(offsetof(PendingFrame, reserved), offsetof(PendingFrame, request) + sizeof(QueuedRequest));
    if (sizeof(void *) == 4) {
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(frame[i], 4 * i);
        EXPECT_EQ(sizeof(PendingFrame), 4u * 23);
    }
}

TEST(RecordsLayout, ReadVarInfoBytesAndTexts)
{
    EXPECT_EQ(offsetof(ReadVarInfo, areaType), 1u);
    EXPECT_EQ(offsetof(ReadVarInfo, station), 2u);
    EXPECT_EQ(offsetof(ReadVarInfo, addressText), 8u);
    EXPECT_LT(offsetof(ReadVarInfo, addressText), offsetof(ReadVarInfo, hostText));
    EXPECT_LT(offsetof(ReadVarInfo, hostText), offsetof(ReadVarInfo, count));
    if (sizeof(void *) == 4) {
        EXPECT_EQ(offsetof(ReadVarInfo, hostText), 12u);
        EXPECT_EQ(offsetof(ReadVarInfo, count), 16u);
        EXPECT_EQ(sizeof(ReadVarInfo), 20u);
    }
}
