// The writes qx768-poll makes itself: their frames, the judging of their
// replies, and the functions a write goes with against a device that lacks
// some of them.
#include "session/host_writes.h"
#include "session/exact_reads.h"
#include "line/rtu_bytes.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace host;

namespace {

// One write step and the exact bytes it must become, CRC included. replyLength counts the bytes of
// the reply that is due, 0 where none is.
struct FrameCase {
    const char *name;
    WriteStep step;
    const char *frame;
    int replyLength;
};

// GoogleTest finds this overload through the namespace of FrameCase, so it has to stay beside the
// type. Without it a failing case is printed as raw bytes instead of its name.
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

// Step data is in the driver's layout: one byte per coil, registers low byte first. The ten coils
// pack from bit 0 up: 1,0,1,1,0,0,1,1 gives 0xCD and 1,0 gives 0x01. Area 6 sits 20000 above its
// own addresses, so address 10 goes out as 20010, or 0x4E2A. The mask write takes no data but an
// AND mask and an OR mask, and its reply is 10 bytes rather than 8 because both masks are echoed.
const FrameCase kFrames[] = {
    {"coil_on", {0x11, 1, 5, 0xAC, 1, hex("01")}, "11 05 00 AC FF 00 4E 8B", 8},
    {"coil_off", {0x11, 1, 5, 0xAC, 1, hex("00")}, "11 05 00 AC 00 00 0F 7B", 8},
    {"register_high_byte_first", {0x11, 7, 6, 1, 1, hex("03 00")}, "11 06 00 01 00 03 9A 9B", 8},
    {"register_at_the_area_offset", {1, 6, 6, 10, 1, hex("34 12")}, "01 06 4E 2A 12 34 B2 5D", 8},
    {"ten_coils_lowest_bit_first",
     {0x11, 1, 15, 0x13, 10, hex("01 00 01 01 00 00 01 01 01 00")},
     "11 0F 00 13 00 0A 02 CD 01 BF 0B",
     8},
    {"two_registers", {0x11, 7, 16, 1, 2, hex("0A 00 02 01")}, "11 10 00 01 00 02 04 00 0A 01 02 C6 F0", 8},
    {"mask_write", {0x11, 7, 22, 4, 1, {}, 0x00F2, 0x0025}, "11 16 00 04 00 F2 00 25 66 E2", 10},
    {"broadcast_has_no_reply",
     {0, 1, 15, 0x13, 10, hex("01 00 01 01 00 00 01 01 01 00")},
     "00 0F 00 13 00 0A 02 CD 01 7F 5B",
     0},
};

class WriteFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(WriteFrame, IsBuiltAsModbusHasIt)
{
    const FrameCase &c = GetParam();
    // Both sides go through toHex so that a mismatch is shown as readable bytes.
    EXPECT_EQ(toHex(writeFrame(c.step)), toHex(hex(c.frame)));
    EXPECT_EQ(writeReplyLength(c.step), c.replyLength);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(, WriteFrame, testing::ValuesIn(kFrames), [](const auto &c) { return c.param.name; });

// A step, the reply that came to it and the verdict due. exceptionCode stays 0 unless the outcome
// is Exception.
struct ReplyCase {
    const char *name;
    WriteStep step;
    const char *reply;
    Outcome outcome;
    int exceptionCode;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// Shared steps, so that good and bad replies are judged against the same request.
const WriteStep kCoils{0x11, 1, 15, 0x13, 10, hex("01 00 01 01 00 00 01 01 01 00")};
const WriteStep kRegister{0x11, 7, 6, 1, 1, hex("03 00")};
const WriteStep kRegisters{0x11, 7, 16, 1, 2, hex("0A 00 02 01")};
const WriteStep kMask{0x11, 7, 22, 4, 1, {}, 0x00F2, 0x0025};

// Echoes of another quantity or address are expected as BadReply and not CrcError: they are
// well-formed frames that answer something else. An exception reply carries the function with its
// top bit set, so 6 comes back as 0x86 and 22 as 0x96. A missing CRC counts as a wrong length,
// while the right length with a wrong last byte is a CRC error.
const ReplyCase kReplies[] = {
    {"coils_echo", kCoils, "11 0F 00 13 00 0A 26 99", Outcome::Good, 0},
    {"coils_echo_of_another_quantity", kCoils, "11 0F 00 13 00 0B E7 59", Outcome::BadReply, 0},
    {"registers_echo", kRegisters, "11 10 00 01 00 02 12 98", Outcome::Good, 0},
    {"registers_echo_of_another_address", kRegisters, "11 10 00 02 00 02 E2 98", Outcome::BadReply, 0},
    {"single_register_echo", kRegister, "11 06 00 01 00 03 9A 9B", Outcome::Good, 0},
    {"single_register_illegal_function", kRegister, "11 86 01 82 65", Outcome::Exception, 1},
    {"single_register_echo_cut_short", kRegister, "11 06 00 01 00 03", Outcome::WrongLength, 0},
    {"single_register_echo_bad_crc", kRegister, "11 06 00 01 00 03 9A 9C", Outcome::CrcError, 0},
    {"mask_write_echo", kMask, "11 16 00 04 00 F2 00 25 66 E2", Outcome::Good, 0},
    {"mask_write_illegal_function", kMask, "11 96 01 8F A5", Outcome::Exception, 1},
    // A write-multiple's short echo where the mask write's is due.
    {"mask_write_answered_short", kMask, "11 16 00 04 00 F2 61 FC", Outcome::WrongLength, 0},
    {"nothing", kRegisters, "", Outcome::Timeout, 0},
};

class WriteReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(WriteReply, IsJudgedByItsEcho)
{
    const ReplyCase &c = GetParam();
    // The judge gets the frame that was sent as well as the step, since a good reply repeats part
    // or all of that frame.
    const Verdict v = judgeWriteReply(c.step, writeFrame(c.step), hex(c.reply));
    EXPECT_EQ(v.outcome, c.outcome) << verdictText(v).toStdString();
    EXPECT_EQ(v.exceptionCode, c.exceptionCode);
}

INSTANTIATE_TEST_SUITE_P(, WriteReply, testing::ValuesIn(kReplies), [](const auto &c) { return c.param.name; });

TEST(WriteReplies, ABroadcastIsGoodWithoutAReply)
{
    // A copy of the coils step sent to station 0. The empty reply that is a timeout for a single
    // station is the expected end here.
    WriteStep s = kCoils;
    s.station = 0;
    EXPECT_EQ(judgeWriteReply(s, writeFrame(s), QByteArray()).outcome, Outcome::Good);
}

// A station on the far side of the exchange: holding registers 0.. and
// coils 0.. of area 7 and 1, answering as Modbus does, without the
// functions it is told to refuse, or with nothing at all.
struct Device {
    // Keyed by the address in the frame, which counts from 0: the write to address 10 lands in
    // registers[9]. A register or coil not yet set reads as 0, because operator[] creates it.
    std::map<int, quint16> registers;
    std::map<int, bool> coils;
    // Function codes answered with exception 1, before anything is read or stored.
    std::set<int> refused;
    bool silent = false;
    QList<QByteArray> requests;
    // A negative value sets no limit: the exchange tests for exactly 0 and counts down from there,
    // so -1 just moves further away.
    int stopAfter = -1; // requests before the exchange comes back with nothing judged

    // Reads a 16-bit value, high byte first. The casts matter where char is signed: a byte such as
    // 0xFF would otherwise widen to -1 and spoil the upper bits.
    static int be(const QByteArray &f, int i) { return static_cast<quint8>(f.at(i)) << 8 | static_cast<quint8>(f.at(i + 1)); }

    // Builds the reply without its CRC, which is appended once at the end for whichever branch was
    // taken. The request's own CRC and station are not checked.
    QByteArray answer(const QByteArray &q)
    {
        QByteArray r = q.left(2);
        const int function = static_cast<quint8>(q.at(1));
        const int address = be(q, 2);
        if (refused.count(function)) {
            r[1] = static_cast<char>(function | 0x80);
            r.append('\x01');
        } else if (function == 3) {
            // The byte count comes first, then the registers with their high byte leading.
            r.append(static_cast<char>(2 * be(q, 4)));
            for (int k = 0; k < be(q, 4); ++k)
                r.append(static_cast<char>(registers[address + k] >> 8)).append(static_cast<char>(registers[address + k] & 0xFF));
        } else if (function == 5 || function == 6 || function == 22) {
            // Function 5 carries 0xFF00 for on and 0x0000 for off, so its first value byte
            // decides. Function 22 keeps the bits set in the AND mask and takes the others from
            // the OR mask: 0xA5F0 with AND 0xFFF7 and OR 0x0008 becomes 0xA5F8.
            if (function == 5)
                coils[address] = static_cast<quint8>(q.at(4)) == 0xFF;
            else if (function == 6)
                registers[address] = static_cast<quint16>(be(q, 4));
            else
                registers[address] = static_cast<quint16>((registers[address] & be(q, 4)) | (be(q, 6) & ~be(q, 4)));
            // The reply is the whole request again. Its CRC is cut off because one is appended
            // below.
            r = q.left(q.size() - 2);
        } else if (function == 15 || function == 16) {
            // Data starts at byte 7, behind the six header bytes and the byte count. Coil k is bit
            // k % 8 of byte 7 + k / 8, so coil 9 is bit 1 of byte 8.
            for (int k = 0; k < be(q, 4); ++k) {
                if (function == 15)
                    coils[address + k] = (static_cast<quint8>(q.at(7 + k / 8)) >> (k % 8)) & 1;
                else
                    registers[address + k] = static_cast<quint16>(be(q, 7 + 2 * k));
            }
            // The multiple writes echo station, function, address and quantity, but not the data.
            r = q.left(6);
        }
        qx768::appendCrc(r);
        return r;
    }

    // The returned function holds a pointer to this device, so the device must outlive it.
    WriteExchange exchange()
    {
        return [this](const QByteArray &frame, int, int, const QString &,
                      const std::function<Verdict(const QByteArray &)> &judge) -> std::optional<Verdict> {
            // No verdict at all stands for a lost line, unlike a timeout, which is a verdict. The
            // request is not recorded in this case.
            if (stopAfter == 0)
                return std::nullopt;
            --stopAfter;
            // Recorded before it is answered, so refused and unanswered requests show up in
            // functions() too.
            requests.append(frame);
            // A silent device hands the judge an empty reply, which it turns into a timeout.
            return judge(silent ? QByteArray() : answer(frame));
        };
    }

    // The function codes of the requests, in order.
    std::vector<int> functions() const
    {
        std::vector<int> f;
        for (const QByteArray &q : requests)
            f.push_back(static_cast<quint8>(q.at(1)));
        return f;
    }
};

// A write and the feeder that follows it, as the poller has them.
struct Writes {
    // The callbacks capture this, so a Writes must not be copied or moved: they would go on
    // filling the old object.
    WriteFeeder feeder{[this](const QString &line) { said.append(line); }};
    // said collects the feeder's lines about writes that failed, notes the writer's lines about a
    // change of function.
    QStringList said, notes;
    // The id of a write and whether it was written, in the order the feeder reports them.
    std::vector<std::pair<int, bool>> outcomes;
    HostWriter writer;

    // At the largest --block: a frame as full as Modbus has it.
    explicit Writes(ForcedWriteFunctions forced = {}, int blockLength = 250)
        : writer(forced, blockLength, [this](const QString &n) { notes.append(n); })
    {
        feeder.setOutcome([this](int id, bool written, const QString &) { outcomes.push_back({id, written}); });
    }

    // Builds a write of whole registers, or of the bits in mask when that is not 0. The address
    // counts from 1 and the data is low byte first, so 0x1234 is stored as 34 12.
    static HostWrite words(int id, int address, const std::vector<quint16> &values, quint16 mask = 0)
    {
        HostWrite w;
        w.station = 1;
        w.area = 7;
        w.address = address;
        w.elements = static_cast<int>(values.size());
        for (quint16 v : values)
            w.data.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
        w.label = QStringLiteral("7:%1").arg(address);
        w.id = id;
        w.bitMask = mask;
        return w;
    }

    static HostWrite bits(int id, int address, int count)
    {
        HostWrite w;
        w.station = 1;
        w.area = 1;
        w.address = address;
        w.elements = count;
        // Every third bit is on. As 3 does not divide 8, neighbouring packed bytes differ (0x49,
        // 0x92, 0x24), so coils shifted by a byte are noticed.
        for (int i = 0; i < count; ++i)
            w.data.append(static_cast<char>(i % 3 == 0));
        w.label = QStringLiteral("1:%1").arg(address);
        w.id = id;
        return w;
    }

    // Returns true once the writer holds nothing, which means the writes are settled, not that
    // they succeeded; outcomes tells that. It returns false when the exchange yields no verdict or
    // ten turns are not enough.
    bool go(Device &device, const QList<HostWrite> &writes)
    {
        for (const HostWrite &w : writes)
            feeder.add(w);
        // As the poller's loop: writes that touch one still followed wait
        // for the next turn; the last turn settles what was purged.
        for (int turn = 0; turn < 10; ++turn) {
            // Feeding comes before the check, so that writes which had to wait are counted in
            // held() and do not end the loop early.
            feeder.feed(writer);
            if (writer.held() == 0)
                return true;
            if (!writer.run(device.exchange(), feeder))
                return false;
        }
        return false;
    }
};

TEST(HostWriter, SeveralElementsGoInTheMultipleFunctionsCutWhereAFrameEnds)
{
    struct Case {
        const char *name;
        HostWrite write;
        // The function forced for bits, then the one forced for registers; 0 leaves the choice to
        // the writer.
        ForcedWriteFunctions forced;
        std::vector<int> functions;
        // A full frame takes 1968 coils or 123 registers, 246 data bytes either way: 2000 coils
        // split into 1968 and 32. The last of 124 registers still goes with 16, as the choice is
        // made for the whole write and not per frame. At a block length of 100, a frame takes 100
        // registers or 800 coils.
        std::vector<int> quantities; // of each request: its bytes 4 and 5, 1 for 5 and 6
        int blockLength = 250;
    } cases[] = {
        {"37 coils", Writes::bits(1, 0x131, 37), {}, {15}, {37}},
        {"37 coils forced to 5", Writes::bits(1, 0x131, 37), {5, 0}, std::vector<int>(37, 5), std::vector<int>(37, 1)},
        {"2000 coils", Writes::bits(1, 1, 2000), {}, {15, 15}, {1968, 32}},
        {"one coil", Writes::bits(1, 1, 1), {}, {5}, {1}},
        {"one coil forced to 15", Writes::bits(1, 1, 1), {15, 0}, {15}, {1}},
        {"200 registers", Writes::words(1, 1, std::vector<quint16>(200, 7)), {}, {16, 16}, {123, 77}},
        {"124 registers stay with 16", Writes::words(1, 1, std::vector<quint16>(124, 7)), {}, {16, 16}, {123, 1}},
        {"one register", Writes::words(1, 1, {7}), {}, {6}, {1}},
        {"one register forced to 16", Writes::words(1, 1, {7}), {0, 16}, {16}, {1}},
        {"three registers forced to 6", Writes::words(1, 1, {7, 8, 9}), {0, 6}, {6, 6, 6}, {1, 1, 1}},
        // --block 100: 100 words or 100 bytes of bits a frame.
        {"200 registers at --block 100", Writes::words(1, 1, std::vector<quint16>(200, 7)), {}, {16, 16}, {100, 100}, 100},
        {"2000 coils at --block 100", Writes::bits(1, 1, 2000), {}, {15, 15, 15}, {800, 800, 400}, 100},
    };
    for (const Case &c : cases) {
        Device device;
        Writes run(c.forced, c.blockLength);
        ASSERT_TRUE(run.go(device, {c.write})) << c.name;
        EXPECT_EQ(device.functions(), c.functions) << c.name;
        std::vector<int> quantities;
        for (const QByteArray &q : device.requests)
            quantities.push_back(q.at(1) == 5 || q.at(1) == 6 ? 1 : Device::be(q, 4));
        EXPECT_EQ(quantities, c.quantities) << c.name;
        // One outcome for the write, however many frames it was cut into.
        EXPECT_EQ(run.outcomes, (std::vector<std::pair<int, bool>>{{1, true}})) << c.name;
        // Every element arrived where it belongs.
        for (int i = 0; i < c.write.elements; ++i) {
            // From an address counted from 1 to the frame's, counted from 0. The register cases
            // write 7 throughout, except the three-register one, which writes 7, 8, 9.
            const int at = c.write.address - 1 + i;
            if (c.write.area == 1)
                ASSERT_EQ(device.coils[at], c.write.data.at(i) != 0) << c.name << " coil " << at;
            else
                ASSERT_EQ(device.registers[at], 7 + (c.write.elements == 3 ? i : 0)) << c.name << " register " << at;
        }
    }
}

// A station that answers a write function with exception 1 gets the other
// one, single or multiple, for the rest of the run, said once; one that has
// neither gets the write reported.
TEST(HostWriter, AStationRefusingAFunctionGetsTheOtherFromThenOn)
{
    using Outcomes = std::vector<std::pair<int, bool>>;
    struct Case {
        const char *name;
        std::set<int> refused;
        QList<HostWrite> writes;
        // The refused function appears once per kind of data. With 5 and 6 refused, the first
        // register write goes as 6 and again as 16, the second straight as 16, and the coil finds
        // out about 5 by itself.
        std::vector<int> functions;
        Outcomes outcomes;
        // One note per switch, so registers and coils make two. With neither function available,
        // the switch from 6 to 16 is noted and the second refusal ends the write.
        int notes;
    } cases[] = {
        {"no single writes",
         {5, 6},
         {Writes::words(1, 10, {0x1234}), Writes::words(2, 20, {0x5678}), Writes::bits(3, 1, 1)},
         {6, 16, 16, 5, 15},
         {{1, true}, {2, true}, {3, true}},
         2},
        {"no multiple writes",
         {15, 16},
         {Writes::words(1, 10, {0x1234, 0x4321}), Writes::words(2, 20, {0x5678, 0x8765}), Writes::bits(3, 1, 2)},
         {16, 6, 6, 6, 6, 15, 5, 5},
         {{1, true}, {2, true}, {3, true}},
         2},
        {"neither", {6, 16}, {Writes::words(1, 10, {0x1234})}, {6, 16}, {{1, false}}, 1},
    };
    for (const Case &c : cases) {
        Device device;
        device.refused = c.refused;
        Writes run;
        // True for the failed write as well, since it has been settled.
        ASSERT_TRUE(run.go(device, c.writes)) << c.name;
        EXPECT_EQ(device.functions(), c.functions) << c.name;
        EXPECT_EQ(run.outcomes, c.outcomes) << c.name;
        EXPECT_EQ(run.notes.size(), c.notes) << c.name << ": " << run.notes.join(QLatin1Char('\n')).toStdString();
        for (const HostWrite &w : c.writes) {
            // The device is compared just for writes expected to succeed.
            const bool written = std::find(c.outcomes.begin(), c.outcomes.end(), std::make_pair(w.id, true)) != c.outcomes.end();
            for (int i = 0; written && i < w.elements; ++i) {
                if (w.area == 1)
                    EXPECT_EQ(device.coils[w.address - 1 + i], w.data.at(i) != 0) << c.name;
                else
                    EXPECT_EQ(device.registers[w.address - 1 + i],
                              static_cast<quint8>(w.data.at(2 * i)) | static_cast<quint8>(w.data.at(2 * i + 1)) << 8)
                        << c.name;
            }
        }
    }
    // The exact wording of the note. A switch of function is not a failure, so the feeder has
    // nothing to say about it.
    Device device;
    device.refused = {6};
    Writes run;
    ASSERT_TRUE(run.go(device, {Writes::words(1, 10, {0x1234})}));
    ASSERT_EQ(run.notes.size(), 1);
    EXPECT_EQ(run.notes.at(0), QStringLiteral("station 1 refuses function 6 (write single register) with exception 1 "
                                              "(illegal function): its single registers are written with function 16 "
                                              "from now on"));
    EXPECT_TRUE(run.said.isEmpty());
}

TEST(HostWriter, AForcedFunctionTheStationRefusesIsAWriteThatFailed)
{
    // Forcing 6 rules out the fallback to 16: one request goes out, and its exception is the final
    // result.
    Device device;
    device.refused = {6};
    Writes run({0, 6});
    ASSERT_TRUE(run.go(device, {Writes::words(1, 10, {0x1234})}));
    EXPECT_EQ(device.functions(), (std::vector<int>{6}));
    EXPECT_EQ(run.outcomes, (std::vector<std::pair<int, bool>>{{1, false}}));
    ASSERT_EQ(run.said.size(), 1);
    EXPECT_TRUE(run.said.at(0).endsWith(QLatin1String("given up: exception 1 (illegal function)"))) << run.said.at(0).toStdString();
}

TEST(HostWriter, BitsInsideARegisterLeaveTheOthersAsTheyAre)
{
    struct Case {
        const char *name;
        std::set<int> refused;
        ForcedWriteFunctions forced;
        // The second write skips what the first found refused. When 6 is refused after a read, the
        // register is read again before 16 is sent, hence 22, 3, 6, 3, 16. A forced function goes
        // straight to reading, without trying 22.
        std::vector<int> functions;
        int notes; // lines said once
    } cases[] = {
        {"mask write", {}, {}, {22, 22}, 0},
        {"no mask write: read, then 6", {22}, {}, {22, 3, 6, 3, 6}, 2},
        {"no mask write, no 6: read, then 16", {22, 6}, {}, {22, 3, 6, 3, 16, 3, 16}, 3},
        {"forced 16: read, then 16", {}, {0, 16}, {3, 16, 3, 16}, 1},
        {"forced 6: read, then 6", {}, {0, 6}, {3, 6, 3, 6}, 1},
    };
    for (const Case &c : cases) {
        Device device;
        device.refused = c.refused;
        // Bit 3 turns 0xA5F0 into 0xA5F8, then 0101 in bits 4 to 7 makes it 0xA558. The first
        // write's data is 0xFFFF, so a writer that ignored the mask would set the whole register.
        device.registers[9] = 0xA5F0;
        Writes run(c.forced);
        // Bit 3 set, then bits 4..7 to 0101, each among bits the device holds otherwise.
        ASSERT_TRUE(run.go(device, {Writes::words(1, 10, {0xFFFF}, 0x0008), Writes::words(2, 10, {0x0050}, 0x00F0)}))
            << c.name;
        EXPECT_EQ(device.functions(), c.functions) << c.name;
        EXPECT_EQ(device.registers[9], 0xA558) << c.name << std::hex << " 0x" << device.registers[9];
        EXPECT_EQ(run.outcomes, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}})) << c.name;
        EXPECT_EQ(run.notes.size(), c.notes) << c.name << ": " << run.notes.join(QLatin1Char('\n')).toStdString();
    }
    // The mask write's masks: AND the bits kept, OR the bits set.
    Device device;
    // The OR mask is 0x0008 and not the write's 0xFFFF: data bits outside the mask are left out of
    // the frame.
    Writes run;
    ASSERT_TRUE(run.go(device, {Writes::words(1, 10, {0xFFFF}, 0x0008)}));
    EXPECT_EQ(toHex(device.requests.value(0)), toHex(writeFrame({1, 7, 22, 9, 1, {}, 0xFFF7, 0x0008})));
}

TEST(HostWriter, AReadModifyWriteWhoseReadFailsWritesNothing)
{
    Device device;
    // With 22 refused the writer has to read first, and the read is refused too. Without the
    // register's present value, writing could change its other bits, so nothing follows function
    // 3.
    device.refused = {3, 22};
    device.registers[9] = 0x1111;
    Writes run;
    ASSERT_TRUE(run.go(device, {Writes::words(1, 10, {0xFFFF}, 0x0008)}));
    EXPECT_EQ(device.functions(), (std::vector<int>{22, 3}));
    EXPECT_EQ(device.registers[9], 0x1111);
    ASSERT_EQ(run.said.size(), 1);
    EXPECT_TRUE(run.said.at(0).contains(QLatin1String("given up: exception 1"))) << run.said.at(0).toStdString();
}

TEST(HostWriter, AGiveUpPurgesTheStationsOtherWritesAndSaysEach)
{
    Device device;
    device.silent = true;
    Writes run;
    // Two register writes and one of coils, all for station 1: the purge goes by station and not
    // by area.
    ASSERT_TRUE(run.go(device, {Writes::words(1, 1, {1}), Writes::words(2, 2, {2}), Writes::bits(3, 1, 4)}));
    // The purged writes never reach the line, yet each one still gets an outcome and a line of its
    // own.
    EXPECT_EQ(device.requests.size(), 1);
    EXPECT_EQ(run.outcomes, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}}));
    ASSERT_EQ(run.said.size(), 3);
    EXPECT_TRUE(run.said.at(0).endsWith(QLatin1String("given up: timeout")));
    EXPECT_TRUE(run.said.at(1).contains(QLatin1String("after station 1 gave up a request (timeout)")));
    EXPECT_TRUE(run.said.at(2).startsWith(QLatin1String("write 1:1 (bits 1..4 of area 1, station 1) did not reach the PLC: purged")))
        << run.said.at(2).toStdString();
    // Nothing may stay followed after a purge.
    EXPECT_TRUE(run.feeder.idle());
}

// Five write requests in a row, then the driver's turn; a function refused
// and sent again in another is one request.
TEST(HostWriter, ARunOfWritesStopsAfterFiveRequestsForTheDriversTurn)
{
    Device device;
    device.refused = {6};
    Writes run;
    // Seven different addresses, so no write waits for another and a single feed hands over all of
    // them.
    for (int i = 0; i < 7; ++i)
        run.feeder.add(Writes::words(i + 1, 1 + i, {static_cast<quint16>(i)}));
    run.feeder.feed(run.writer);
    ASSERT_TRUE(run.writer.run(device.exchange(), run.feeder, kWritesInARow));
    // Six frames but five requests: the refused 6 and the 16 that replaces it count as one. Two of
    // the seven writes are left for the next run.
    EXPECT_EQ(device.functions(), (std::vector<int>{6, 16, 16, 16, 16, 16}));
    EXPECT_EQ(run.writer.held(), 2);
    ASSERT_TRUE(run.writer.run(device.exchange(), run.feeder, kWritesInARow));
    EXPECT_EQ(run.writer.held(), 0);
    EXPECT_EQ(run.outcomes.size(), 7u);
}

TEST(HostWriter, AWriteCutOffByALostLineGoesOnWhereItStopped)
{
    Device device;
    // The first frame of 123 registers is answered and the line is lost at the second, so the
    // write is still held and has no outcome yet.
    device.stopAfter = 1;
    Writes run;
    ASSERT_FALSE(run.go(device, {Writes::words(1, 1, std::vector<quint16>(200, 9))}));
    EXPECT_EQ(run.writer.held(), 1);
    EXPECT_TRUE(run.outcomes.empty());
    device.stopAfter = -1;
    // Run directly, without feeding or adding the write again: the writer still holds it and knows
    // how far it got.
    ASSERT_TRUE(run.writer.run(device.exchange(), run.feeder));
    // Two and not three, because the attempt that was cut off was not recorded.
    ASSERT_EQ(device.requests.size(), 2);
    EXPECT_EQ(Device::be(device.requests.at(1), 2), 123); // the second frame, not the first again
    EXPECT_EQ(run.outcomes, (std::vector<std::pair<int, bool>>{{1, true}}));
}

} // namespace
