// A capture read as the simulator replays it: each request with what the
// slave sent after it, and which of them answers a request again.
#include "capture_hex.h"
#include "replay_script.h"

#include <gtest/gtest.h>

using namespace capture;

namespace {

struct FrameRow {
    std::uint64_t timeUs;
    int known; // 1: to the slave, 2: to the master, 0: no direction (pcap)
    const char *bytes;
    LineKind kind = LineKind::Rtu;
    int stream = 0;
};

std::vector<CapturedFrame> framesOf(std::initializer_list<FrameRow> rows)
{
    std::vector<CapturedFrame> frames;
    for (const FrameRow &r : rows) {
        CapturedFrame f;
        f.timeUs = r.timeUs;
        f.kind = r.kind;
        f.stream = r.stream;
        f.directionKnown = r.known != 0;
        f.direction = r.known == 2 ? Direction::ToMaster : Direction::ToSlave;
        f.bytes = bytesOf(r.bytes);
        frames.push_back(f);
    }
    return frames;
}

// "request => piece@delay piece@delay" per exchange.
std::vector<std::string> shown(const std::vector<CapturedExchange> &exchanges)
{
    std::vector<std::string> lines;
    for (const CapturedExchange &e : exchanges) {
        std::string line = hexOf(e.request) + " =>";
        for (const ReplyPiece &p : e.reply)
            line += " " + hexOf(p.bytes) + "@" + std::to_string(p.delayUs);
        lines.push_back(line);
    }
    return lines;
}

const char *kRead = "01 03 00 64 00 02 85 D4";
const char *kReply = "01 03 04 04 4C 04 4D F8 21";
const char *kBadCrc = "01 03 04 04 4C 04 4D F8 20";

} // namespace

TEST(ReplayScript, RepliesFollowTheirRequestsWithTheirDelays)
{
    const auto exchanges = exchangesOf(framesOf({
        {100, 2, kReply},           // before any request: dropped
        {1000, 1, kRead},           // timed out
        {2000, 1, kRead},
        {2500, 2, "01 03 04 04"},   // a reply in two pieces
        {2600, 2, "4C 04 4D F8 21"},
        {5000, 1, "02 03 00 64 00 02 85 E7"}, // for a station that never answered
    }));
    EXPECT_EQ(shown(exchanges), (std::vector<std::string>{
                                    std::string(kRead) + " =>",
                                    std::string(kRead) + " => 01 03 04 04@500 4C 04 4D F8 21@600",
                                    "02 03 00 64 00 02 85 E7 =>",
                                }));
}

TEST(ReplayScript, RecordsWithoutDirectionAreToldByStationAndFunction)
{
    const auto exchanges = exchangesOf(framesOf({
        {0, 0, kRead},
        {10, 0, kBadCrc},                    // same station and function: the reply
        {20, 0, kRead},                      // no reply expected any more: a request
        {30, 0, kRead},                      // the same request again: a retry
        {40, 0, "01 83 02 C0 F1"},           // an exception reply
        {50, 0, "01 06 00 64 12 34 C5 62"},  // a write...
        {60, 0, "01 06 00 64 12 34 C5 62"},  // ...and its echo
        {70, 0, "01 10 00 00 00 01 02 00 05 00 00"}, // 16 is not echoed: a new request
        {80, 0, "02 10 00 00 00 01 01 FB"},  // another station's reply: a request
    }));
    EXPECT_EQ(shown(exchanges), (std::vector<std::string>{
                                    std::string(kRead) + " => " + kBadCrc + "@10",
                                    std::string(kRead) + " =>",
                                    std::string(kRead) + " => 01 83 02 C0 F1@10",
                                    "01 06 00 64 12 34 C5 62 => 01 06 00 64 12 34 C5 62@10",
                                    "01 10 00 00 00 01 02 00 05 00 00 =>",
                                    "02 10 00 00 00 01 01 FB =>",
                                }));
}

// Modbus TCP packets are joined and cut by their MBAP lengths, per
// connection, and kept in RTU form.
TEST(ReplayScript, ModbusTcpStreamsAreReassembledPerConnection)
{
    const LineKind tcp = LineKind::ModbusTcp;
    const auto exchanges = exchangesOf(framesOf({
        {1000, 1, "00 01 00 00 00 06 01 03 00 64 00 02", tcp, 49152},
        {1100, 1, "00 01 00 00 00 06 01 03 00 64", tcp, 49153},
        {1200, 2, "00 01 00 00 00 07 01 03", tcp, 49152},
        {1300, 1, "00 02", tcp, 49153},
        {1400, 2, "04 04 4C 04 4D", tcp, 49152},
        {1500, 2, "00 01 00 00 00 03 01 83 02", tcp, 49153},
    }));
    EXPECT_EQ(shown(exchanges), (std::vector<std::string>{
                                    std::string(kRead) + " => " + kReply + "@200",
                                    std::string(kRead) + " => 01 83 02 C0 F1@200",
                                }));
}

TEST(ReplayScript, TheLatestReplyOrEachInTurn)
{
    const auto exchanges = exchangesOf(framesOf({
        {0, 1, kRead}, {10, 2, kBadCrc}, {20, 1, kRead}, {30, 1, kRead}, {40, 2, kReply},
    }));
    ReplayTable latest(exchanges, false);
    ReplayTable inOrder(exchanges, true);
    EXPECT_EQ(latest.requests(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hexOf(latest.answer(bytesOf(kRead))->at(0).bytes), kReply);
    EXPECT_EQ(hexOf(inOrder.answer(bytesOf(kRead))->at(0).bytes), kBadCrc);
    EXPECT_TRUE(inOrder.answer(bytesOf(kRead))->empty());
    EXPECT_EQ(hexOf(inOrder.answer(bytesOf(kRead))->at(0).bytes), kReply);
    EXPECT_EQ(hexOf(inOrder.answer(bytesOf(kRead))->at(0).bytes), kReply); // the last again
    EXPECT_FALSE(latest.answer(bytesOf("01 03 00 65 00 02 D4 14")).has_value());
    EXPECT_FALSE(latest.answer(bytesOf(kReply)).has_value()); // a reply's bytes are no request
}

// Records without direction are paired by shape as well as by order: after
// a request that got no reply, the next request of the same station and
// function is a request, not its reply; a reply the line cut or changed is
// still the reply.
TEST(ReplayScript, RecordsWithoutDirectionArePairedByShape)
{
    const char *kOther = "01 03 00 C8 00 04 C5 F7";     // 4 registers from 200
    const char *kOtherReply = "01 03 08 04 B0 04 B1 04 B2 04 B3 BA 13";
    const auto exchanges = exchangesOf(framesOf({
        {0, 0, kRead},                                // timed out
        {10, 0, kOther},                              // the next request, not its reply
        {20, 0, kOtherReply},
        {30, 0, kRead},
        {40, 0, "01 03 04 04 4C"},                    // cut short by the line: still the reply
        {50, 0, "01 01 00 00 00 0A BC 0D"},           // 10 coils
        {60, 0, "01 01 00 10 00 08 3C 09"},           // no reply: the next request
        {70, 0, "01 01 01 55 91 B7"},                 // 8 coils: one byte
        {80, 0, "01 10 00 00 00 01 02 00 05 66 53"},  // a write that got no reply
        {90, 0, "01 10 00 08 00 01 02 00 06 27 1A"},  // the next write
        {100, 0, "01 10 00 08 00 01 80 0B"},          // its reply
        {110, 0, "01 03 00 00 00 01 84 0A"},          // one register...
        {120, 0, "01 03 03 03 E8 B8 FA"},             // its byte count changed on the line: still the reply
    }));
    EXPECT_EQ(shown(exchanges), (std::vector<std::string>{
                                    std::string(kRead) + " =>",
                                    std::string(kOther) + " => " + kOtherReply + "@10",
                                    std::string(kRead) + " => 01 03 04 04 4C@10",
                                    "01 01 00 00 00 0A BC 0D =>",
                                    "01 01 00 10 00 08 3C 09 => 01 01 01 55 91 B7@10",
                                    "01 10 00 00 00 01 02 00 05 66 53 =>",
                                    "01 10 00 08 00 01 02 00 06 27 1A => 01 10 00 08 00 01 80 0B@10",
                                    "01 03 00 00 00 01 84 0A => 01 03 03 03 E8 B8 FA@10",
                                }));
}

// Interface ids and ports of any size name lines of their own.
TEST(ReplayScript, EveryInterfaceAndStreamIsALineOfItsOwn)
{
    std::vector<CapturedFrame> frames = framesOf({{0, 1, kRead}, {10, 1, kRead}, {20, 2, kReply}, {30, 2, kBadCrc}});
    const int ids[] = {32768, 2147483647, 0, 65536};
    const int streams[] = {65535, 0, 32768, 0};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].interfaceId = ids[i];
        frames[i].stream = streams[i];
    }
    EXPECT_EQ(shown(exchangesOf(frames)), (std::vector<std::string>{
                                              std::string(kRead) + " =>",
                                              std::string(kRead) + " =>",
                                          }));
}

// A long capture of the same few exchanges holds each frame once.
TEST(ReplayScript, TheTableHoldsEachFrameOnce)
{
    std::vector<CapturedExchange> exchanges;
    for (std::uint64_t i = 0; i < 20000; ++i)
        exchanges.push_back({bytesOf(i % 2 ? kRead : "01 03 00 65 00 02 D4 14"),
                             {{bytesOf(i % 3 ? kReply : kBadCrc), i}}, i});
    for (bool order : {false, true}) {
        ReplayTable table(exchanges, order);
        EXPECT_EQ(table.requests(), 2u);
        EXPECT_EQ(table.frameBytes(), 8u + 8u + 9u + 9u);
        const auto first = table.answer(bytesOf(kRead));
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->at(0).delayUs, order ? 1u : 19999u);
    }
}

TEST(ReplayScript, FramesConvertBetweenModbusTcpAndRtu)
{
    EXPECT_EQ(hexOf(rtuFromAdu(bytesOf("12 34 00 00 00 06 01 03 00 64 00 02"))), kRead);
    EXPECT_EQ(hexOf(aduFromRtu(bytesOf(kReply), 0x1234)), "12 34 00 00 00 07 01 03 04 04 4C 04 4D");
    EXPECT_TRUE(rtuFromAdu(bytesOf("12 34 00 00 00 01 01")).empty());
    EXPECT_TRUE(aduFromRtu(bytesOf("01 03 00"), 1).empty());
}
