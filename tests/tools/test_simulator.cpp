// qx768-sim as a black box over its pty: raw request bytes in, answers out.
#include "codec/record_frame.h"
#include "support/frames.h"
#include "support/hex.h"
#include "tool_process.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <modbus/modbus.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// The documented pattern of station s at Modbus address a.
quint16 holding(int s, int a) { return static_cast<quint16>(1000 * s + a); }
// Adding 32768 flips the top bit of the 16-bit word, so an input register always differs from the
// holding register at the same address and a read of the wrong table shows. Station 1 at 5000
// gives 38768, where the holding register has 6000. Sums past 65535 wrap in the cast.
quint16 inputRegister(int s, int a) { return static_cast<quint16>(1000 * s + a + 32768); }
// The station shifts the pattern, so stations 1 and 2 have different bits set. For station 1,
// coils 10000 to 10007 are on at 10001, 10004 and 10007, since 10001 + 1 = 10002 divides by 3.
bool coil(int s, int a) { return (a + s) % 3 == 0; }
// Doubling the station and dividing by 5 keeps this table apart from the coils. For station 1, of
// the inputs 10004 to 10011 just 10008 is on, since 10008 + 2 = 10010.
bool discreteInput(int s, int a) { return (a + 2 * s) % 5 == 0; }

// Builds the RTU answer to a register read: station, function, a byte count of two per word, each
// word high byte first, then the CRC. wordReply(1, 3, {0x1234}) is 01 03 02 12 34 and its CRC. The
// count is a single byte, so a list must stay within 127 words.
QByteArray wordReply(int station, int function, std::initializer_list<quint16> words)
{
    QByteArray b;
    b.append(static_cast<char>(station)).append(static_cast<char>(function)).append(static_cast<char>(2 * words.size()));
    for (quint16 w : words)
        b.append(static_cast<char>(w >> 8)).append(static_cast<char>(w & 0xFF));
    return withCrc(b);
}

// Computes the CRC anew over all but the last two bytes and compares whole frames. At least three
// bytes are asked for, so that one byte or more stands before the CRC.
bool crcRight(const QByteArray &b)
{
    return b.size() >= 3 && withCrc(b.left(b.size() - 2)) == b;
}

// Fixture for a simulator on its default pty, or whatever transport the options name, with a raw
// line open to its endpoint. A test may call start() again: the new process takes the place of the
// old one, then the line is reopened on the new endpoint. The line is declared after the process,
// so it is destroyed first.
class Simulator : public ::testing::Test {
protected:
    // Must return void, because the ASSERT macros leave the function they stand in with a plain
    // return. The line can be opened only after started() has succeeded, since it needs the
    // endpoint.
    void start(const QStringList &arguments)
    {
        sim = std::make_unique<SimProcess>(arguments);
        ASSERT_TRUE(sim->started()) << sim->process.readAllStandardError().toStdString();
        line = std::make_unique<RawLine>(sim->endpoint);
        ASSERT_TRUE(line->isOpen());
    }
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<RawLine> line;
};

} // namespace

// Addresses in the requests are the zero-based ones of the wire: 00 64 is 100 and 13 88 is 5000.
// Each expected value comes from the pattern functions above, computed apart from the simulator.
TEST_F(Simulator, ReadsEveryObjectKindFromThePattern)
{
    start({QStringLiteral("--station"), QStringLiteral("1")});
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 00 64 00 02"))), toHex(wordReply(1, 3, {holding(1, 100), holding(1, 101)})));
    // 5A 07 is 23047, the last holding register there is; the test of writes below asks for the
    // one after it and gets an exception.
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 5A 07 00 01"))), toHex(wordReply(1, 3, {holding(1, 23047)})));
    EXPECT_EQ(toHex(line->ask(withCrc("01 04 13 88 00 01"))), toHex(wordReply(1, 4, {inputRegister(1, 5000)})));
    // Eight coils fit one data byte, so the answer has six bytes: station, function, byte count,
    // data at index 3 and two of CRC. The lowest address, 10000, is in bit 0.
    const QByteArray coils = line->ask(withCrc("01 01 27 10 00 08"));
    ASSERT_EQ(coils.size(), 6);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ((static_cast<quint8>(coils.at(3)) >> b) & 1, coil(1, 10000 + b) ? 1 : 0) << b;
    // The window starts at 10004 and not at a multiple of eight, so bit 0 must be the first
    // address asked for, not the start of a byte in the simulator's memory.
    const QByteArray inputs = line->ask(withCrc("01 02 27 14 00 08"));
    ASSERT_EQ(inputs.size(), 6);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ((static_cast<quint8>(inputs.at(3)) >> b) & 1, discreteInput(1, 10004 + b) ? 1 : 0) << b;
}

// Writes first, then reads the same addresses, as the answer to a write alone would not show that
// memory changed. Function 6 is answered with the request itself, function 16 with the address and
// count but not the data.
TEST_F(Simulator, WritesReadBackAndOutOfMemoryGivesAnException)
{
    start({});
    EXPECT_EQ(toHex(line->ask(withCrc("01 06 00 0A 12 34"))), toHex(withCrc("01 06 00 0A 12 34")));
    EXPECT_EQ(toHex(line->ask(withCrc("01 10 00 14 00 02 04 AB CD 00 01"))), toHex(withCrc("01 10 00 14 00 02")));
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 00 0A 00 01"))), toHex(wordReply(1, 3, {0x1234})));
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 00 14 00 02"))), toHex(wordReply(1, 3, {0xABCD, 0x0001})));
    // 75 30 is coil 30000, which the pattern leaves off for station 1 (30001 does not divide by
    // 3), so the 1 read back next can come only from this write.
    EXPECT_EQ(toHex(line->ask(withCrc("01 05 75 30 FF 00"))), toHex(withCrc("01 05 75 30 FF 00")));
    EXPECT_EQ(toHex(line->ask(withCrc("01 01 75 30 00 01"))), toHex(withCrc("01 01 01 01")));
    // Holding registers end at 23048: the next address is an illegal data address.
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 5A 08 00 01"))), toHex(withCrc("01 83 02")));
    // An address far beyond the end gets the same exception as the first one past it.
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 FF 00 00 01"))), toHex(withCrc("01 83 02")));
    // A request with a bad CRC, or for another station, gets no answer.
    EXPECT_TRUE(line->ask(hex("01 03 00 0A 00 01 00 00"), 100, 400).isEmpty());
    // Station 9 is not served here. On a shared line another device might be the one addressed, so
    // the simulator must stay silent and not answer with an exception.
    EXPECT_TRUE(line->ask(withCrc("09 03 00 0A 00 01"), 100, 400).isEmpty());
}

// A request to station 0 is carried out by both stations and answered by neither, since two
// answers would collide on a line. Register 7 holds 2007 and 5007 before it, so the 99 (00 63)
// read from each shows that the broadcast reached it.
TEST_F(Simulator, StationsHaveTheirOwnMemoryAndBroadcastReachesAll)
{
    start({QStringLiteral("--stations"), QStringLiteral("2,5")});
    EXPECT_EQ(toHex(line->ask(withCrc("02 03 00 00 00 01"))), toHex(wordReply(2, 3, {holding(2, 0)})));
    EXPECT_EQ(toHex(line->ask(withCrc("05 03 00 00 00 01"))), toHex(wordReply(5, 3, {holding(5, 0)})));
    EXPECT_TRUE(line->ask(withCrc("00 06 00 07 00 63"), 100, 400).isEmpty());
    EXPECT_EQ(toHex(line->ask(withCrc("02 03 00 07 00 01"))), toHex(wordReply(2, 3, {99})));
    EXPECT_EQ(toHex(line->ask(withCrc("05 03 00 07 00 01"))), toHex(wordReply(5, 3, {99})));
}

// Requests go out in the record format that the codec builds, while the answers come back as
// ordinary Modbus RTU frames, which is why wordReply and crcRight serve here too. Area and start
// address together pick the Modbus address: area 9 at 4 is holding register 21004.
TEST_F(Simulator, RecordFramingReadWriteAndBadSum)
{
    start({QStringLiteral("--record-framing")});
    // Value initialisation matters: the fields not set below, the operation among them, are zero,
    // and an operation of zero makes this a read. The write further down is a copy with the
    // operation set to 1.
    QueuedRequest read{};
    read.tag = 1;
    read.station = 1;
    read.areaType = 9;
    read.startAddress = 4;
    read.length = 2;
    const PendingFrame readFrame = qx768::buildRecordReadFrame(read);
    EXPECT_EQ(toHex(line->ask(readFrame.bytes)), toHex(wordReply(1, 3, {holding(1, 21004), holding(1, 21005)})));

    QueuedRequest write = read;
    write.operation = 1;
    write.areaType = 6;
    write.startAddress = 10;
    write.length = 1;
    // Record data carries the low byte first, so 34 12 is the word 0x1234 that the read below
    // expects.
    write.data = hex("34 12");
    // The answer to a write is checked by its form alone, eight bytes with a right CRC; whether
    // the value was stored is left to the read that follows.
    const QByteArray echo = line->ask(qx768::buildRecordWriteFrame(write).bytes);
    EXPECT_EQ(echo.size(), 8);
    EXPECT_TRUE(crcRight(echo));
    QueuedRequest back = read;
    back.areaType = 6;
    back.startAddress = 10;
    back.length = 1;
    EXPECT_EQ(toHex(line->ask(qx768::buildRecordReadFrame(back).bytes)), toHex(wordReply(1, 3, {0x1234})));

    // Bits come back packed as a Modbus read reply.
    QueuedRequest bits = read;
    // The six bytes expected are the three of the reply's head, one of packed bits and two of CRC.
    bits.areaType = 1;
    bits.startAddress = 0;
    bits.length = 1;
    const QByteArray bitReply = line->ask(qx768::buildRecordReadFrame(bits).bytes);
    ASSERT_EQ(bitReply.size(), 6);
    EXPECT_TRUE(crcRight(bitReply));

    // The same frame was answered above when unaltered, so the silence here is due to the one byte
    // changed. Adding one guarantees that the byte differs, whatever its value was.
    QByteArray bad = readFrame.bytes;
    bad[bad.size() - 1] = static_cast<char>(bad.at(bad.size() - 1) + 1);
    EXPECT_TRUE(line->ask(bad, 100, 400).isEmpty());
    QByteArray shortFrame = readFrame.bytes;
    shortFrame[0] = 30;
    EXPECT_TRUE(line->ask(shortFrame, 100, 400).isEmpty());
}

// Sends each row in one write, compares all that comes back until the line is silent, then asks
// the good request again. Exception answers carry the function with its top bit set, so 41 becomes
// C1 and 2B becomes AB, followed by code 1. A wrong CRC, an unserved station and a broadcast must
// give nothing.
TEST_F(Simulator, UnknownFunctionCodesGetIllegalFunctionAndTheLineStaysInStep)
{
    start({QStringLiteral("--stations"), QStringLiteral("1,3")});
    const QByteArray good = withCrc("01 03 00 00 00 02");
    const QByteArray goodReply = wordReply(1, 3, {holding(1, 0), holding(1, 1)});
    // What goes out in one write, and all that must come back.
    const struct {
        const char *name;
        QByteArray sent;
        QByteArray answer;
    } rows[] = {
        {"user-defined code with data", withCrc("01 41 00 00 00 01"), withCrc("01 C1 01")},
        {"read exception status, not served", withCrc("01 07"), withCrc("01 87 01")},
        {"diagnostics", withCrc("01 08 00 00 12 34"), withCrc("01 88 01")},
        {"function 43 of a MEI type not served", withCrc("03 2B 0D 00 01 02"), withCrc("03 AB 01")},
        {"long user-defined request", withCrc("01 64 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"),
         withCrc("01 E4 01")},
        {"a good request, then an unknown code", good + withCrc("01 41 00 00"), goodReply + withCrc("01 C1 01")},
        {"unknown code with a bad CRC", hex("01 41 00 00 00 01 00 00"), QByteArray()},
        {"unknown code for another station", withCrc("02 41 00 00"), QByteArray()},
        {"unknown code as a broadcast", withCrc("00 41 00 00"), QByteArray()},
        {"an exception reply heard on the line", withCrc("01 83 02"), QByteArray()},
        // Without silence between them, two frames are one, and not a request.
        {"unknown code and a good request without silence", withCrc("01 41 00 00") + good, QByteArray()},
        {"a good request and stray bytes", good + hex("01 41"), goodReply},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(toHex(line->askUntilSilence(row.sent, 150, 400)), toHex(row.answer)) << row.name;
        // One good request might still be lost in bytes left over from the row, or be answered
        // late; three right answers in a row show that nothing lingers and that each answer
        // belongs to its own request.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(toHex(line->askUntilSilence(good, 80)), toHex(goodReply)) << row.name << ", then good request " << i;
    }
}

// Bytes that never become a whole frame must be thrown away once the line falls silent; otherwise
// the good frame after them would be read as their continuation. The first call expects no answer
// and its wait provides that silence.
TEST_F(Simulator, RecordFramingRecoversAfterGarbageAtSilence)
{
    start({QStringLiteral("--record-framing")});
    QueuedRequest read{};
    read.station = 1;
    read.areaType = 7;
    read.startAddress = 100;
    read.length = 1;
    const QByteArray frame = qx768::buildRecordReadFrame(read).bytes;
    for (const char *garbage : {"05 01 02", "FF 00", "16 00 00 01"}) {
        EXPECT_TRUE(line->ask(hex(garbage), 100, 400).isEmpty()) << garbage;
        EXPECT_EQ(toHex(line->ask(frame)), toHex(wordReply(1, 3, {holding(1, 100)}))) << garbage;
    }
}

// Each fault is given the probability 1, so that it strikes every answer and the test does not
// depend on chance. start() is called anew for each one, which keeps the faults from adding up.
TEST_F(Simulator, FaultsDoWhatTheySay)
{
    const QByteArray request = withCrc("01 03 00 00 00 02");
    const QByteArray good = wordReply(1, 3, {holding(1, 0), holding(1, 1)});
    {
        start({QStringLiteral("--drop"), QStringLiteral("1")});
        EXPECT_TRUE(line->ask(request, 100, 400).isEmpty());
    }
    {
        start({QStringLiteral("--corrupt"), QStringLiteral("1")});
        // Reads until silence instead of to an expected length, since a damaged answer cannot be
        // relied on to tell its own size. A corrupted one keeps the length and differs in content.
        const QByteArray r = line->askUntilSilence(request);
        EXPECT_EQ(r.size(), good.size());
        EXPECT_NE(r, good);
    }
    {
        start({QStringLiteral("--truncate"), QStringLiteral("1")});
        const QByteArray r = line->askUntilSilence(request);
        EXPECT_GT(r.size(), 0);
        EXPECT_LT(r.size(), good.size());
        // What arrives must be the beginning of the right answer, cut short, and not other bytes
        // of a smaller number.
        EXPECT_EQ(r, good.left(r.size()));
    }
    {
        start({QStringLiteral("--garbage"), QStringLiteral("1")});
        const QByteArray r = line->askUntilSilence(request);
        EXPECT_GT(r.size(), good.size());
        // The stray bytes come after a whole and correct answer, so a client that takes just the
        // length it expects still gets good data.
        EXPECT_EQ(r.left(good.size()), good);
    }
    {
        start({QStringLiteral("--delay"), QStringLiteral("300")});
        EXPECT_TRUE(line->ask(request, 100, 150).isEmpty()); // not yet
        // Started again because the first simulator still owes the answer that was given up after
        // 150 ms. Arriving during the next call, it would be taken for the answer to the second
        // request.
        start({QStringLiteral("--delay"), QStringLiteral("300")});
        EXPECT_EQ(line->ask(request, 100, 2000), good);
    }
}

// Runs the same twelve requests against a fresh simulator each time, so that the random sequence
// begins again from the seed, and writes down x for an answer and - for a dropped one. The two
// strings must be equal.
TEST_F(Simulator, TheSameSeedGivesTheSameFaults)
{
    const QByteArray request = withCrc("01 03 00 00 00 01");
    auto pattern = [&](const char *startValue) {
        start({QStringLiteral("--drop"), QStringLiteral("0.5"), QStringLiteral("--seed"), QString::fromLatin1(startValue)});
        QString answered;
        for (int i = 0; i < 12; ++i)
            answered += line->ask(request, 50, 600).isEmpty() ? QLatin1Char('-') : QLatin1Char('x');
        return answered;
    };
    const QString first = pattern("7");
    EXPECT_EQ(pattern("7"), first);
    // Without both marks in the string, equal runs would prove nothing: a simulator that dropped
    // all or none would pass too.
    EXPECT_TRUE(first.contains(QLatin1Char('-')) && first.contains(QLatin1Char('x'))) << first.toStdString();
}

// What the simulator says it is, in function 17's data after the byte count:
// the server id (the station), the run indicator and its own text.
namespace {

// Gives the data without its byte count, since the RTU test puts the count in front while
// libmodbus takes it off. FF says that the server is running. QX768_VERSION must be a string
// literal, as it is joined to the text at compile time.
QByteArray identification(int station)
{
    const QByteArray text = QByteArrayLiteral("QX768 PLC simulator qx768-sim " QX768_VERSION);
    return QByteArray(1, static_cast<char>(station)) + QByteArray(1, '\xFF') + text;
}

} // namespace

TEST_F(Simulator, ReportServerIdGivesTheSimulatorsOwnIdentification)
{
    start({QStringLiteral("--stations"), QStringLiteral("1,2")});
    for (int station : {1, 2}) {
        const QByteArray data = identification(station);
        // The count byte covers the station, the run indicator and the text, but not itself or the
        // CRC. Function 17 is 11 in hex.
        const QByteArray expected = withCrc(QByteArray(1, static_cast<char>(station)) + hex("11") +
                                                  QByteArray(1, static_cast<char>(data.size())) + data);
        EXPECT_EQ(toHex(line->ask(withCrc(station == 1 ? "01 11" : "02 11"))), toHex(expected)) << station;
    }
    // Neither a broadcast nor a station that is not served may be answered; the register read
    // after them shows that the simulator still listens.
    EXPECT_TRUE(line->ask(withCrc("00 11"), 100, 400).isEmpty());
    EXPECT_TRUE(line->ask(withCrc("03 11"), 100, 400).isEmpty());
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 00 00 00 01"))), toHex(wordReply(1, 3, {holding(1, 0)})));
}

// Function 43 in RTU frames, cut by its own length, and refused functions,
// which libmodbus would otherwise serve, over both transports.
TEST_F(Simulator, DeviceIdentificationAndRefusedFunctions)
{
    // An empty value removes an object: model-name is object 05, and the row that asks for it gets
    // exception 2. Functions 6 and 17 are refused, so that the rows can show exception 1 for
    // functions that other tests see served.
    start({QStringLiteral("--stations"), QStringLiteral("1,2"), QStringLiteral("--identity"), QStringLiteral("vendor=ACME"),
           QStringLiteral("--identity"), QStringLiteral("model-name="), QStringLiteral("--identity"),
           QStringLiteral("product-name=P"), QStringLiteral("--refuse-function"), QStringLiteral("6"),
           QStringLiteral("--refuse-function"), QStringLiteral("17")});
    const QByteArray version(QX768_VERSION);
    // An object is its id, its length and its text. The length is taken from the version at run
    // time, so the expected frame stays right when the version changes.
    const QByteArray revision = QByteArray(1, '\x02') + char(version.size()) + version;
    // In the basic stream's answer, 82 is the conformity level, the two zeros say that nothing
    // more follows, and 03 counts the objects: vendor, product code and revision. The row with two
    // requests has no silence between them, so the first must be cut by its own length for the
    // second to be found.
    const struct {
        const char *name;
        QByteArray sent;
        QByteArray answer;
    } rows[] = {
        {"basic stream", withCrc("02 2B 0E 01 00"),
         withCrc(hex("02 2B 0E 01 82 00 00 03 00 04") + "ACME" + hex("01 09") + "QX768-SIM" + revision)},
        {"one object", withCrc("01 2B 0E 04 04"), withCrc("01 2B 0E 04 82 00 00 01 04 01 50")},
        {"a removed object", withCrc("01 2B 0E 04 05"), withCrc("01 AB 02")},
        {"two requests in one write", withCrc("01 2B 0E 04 04") + withCrc("02 2B 0E 04 04"),
         withCrc("01 2B 0E 04 82 00 00 01 04 01 50") + withCrc("02 2B 0E 04 82 00 00 01 04 01 50")},
        {"a refused write", withCrc("01 06 00 0A 12 34"), withCrc("01 86 01")},
        {"a refused report server id", withCrc("02 11"), withCrc("02 91 01")},
        {"a refused function as a broadcast", withCrc("00 06 00 0A 12 34"), QByteArray()},
        {"what is not refused", withCrc("01 03 00 0A 00 01"), wordReply(1, 3, {holding(1, 10)})},
        {"another station stays silent", withCrc("03 2B 0E 01 00"), QByteArray()},
    };
    for (const auto &row : rows)
        EXPECT_EQ(toHex(line->askUntilSilence(row.sent, 150, 1000)), toHex(row.answer)) << row.name;
}

// The shipped memory of the example tags: its constants and signals over the
// pattern, which stays where the file says nothing.
TEST_F(Simulator, MemoryFileSetsValuesAndSignalsOverThePattern)
{
    // The memory file counts addresses from 1 and the wire from 0, so 00 C7, which is 199, reads
    // hr:200, and 52 6B, 21099, reads hr:21100. In the coil answer, 05 means that coils 10017 and
    // 10019 are on and 10018 is off.
    start({QStringLiteral("--memory"), QStringLiteral(QX768_SOURCE_DIR "/examples/plant.mem")});
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 00 C7 00 01"))), toHex(wordReply(1, 3, {0x0011})));       // hr:200
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 52 6B 00 04"))), toHex(wordReply(1, 3, {12, 300, 45, 2}))); // hr:21100
    EXPECT_EQ(toHex(line->ask(withCrc("01 01 27 20 00 03"))), toHex(withCrc("01 01 01 05")));             // coil:10017
    EXPECT_EQ(toHex(line->ask(withCrc("01 03 00 00 00 01"))), toHex(wordReply(1, 3, {holding(1, 0)})));

    // Joins two registers, high word first, into one 32-bit number. Nine bytes are three of head,
    // four of data and two of CRC; an answer of another size gives -1, which the check against
    // 123400 then catches.
    auto flow = [&] {
        const QByteArray r = line->ask(withCrc("01 04 13 88 00 02")); // ir:5001, i32
        return r.size() == 9 ? static_cast<qint64>(static_cast<quint8>(r.at(3))) << 24 |
                                   static_cast<quint8>(r.at(4)) << 16 | static_cast<quint8>(r.at(5)) << 8 |
                                   static_cast<quint8>(r.at(6))
                             : -1;
    };
    const qint64 first = flow();
    EXPECT_GE(first, 123400);
    // The signal moves with time, so the wait must be long enough for at least one step. How many
    // steps fall into it is not fixed, hence the check for a multiple of 7 and not for one value.
    QThread::msleep(1100);
    const qint64 later = flow();
    EXPECT_GT(later, first);
    EXPECT_EQ((later - first) % 7, 0);
    const QByteArray speed = line->ask(withCrc("01 03 00 64 00 01")); // hr:101, 1450 ± 30
    ASSERT_EQ(speed.size(), 7);
    const int rpm = static_cast<quint8>(speed.at(3)) << 8 | static_cast<quint8>(speed.at(4));
    EXPECT_TRUE(rpm >= 1420 && rpm <= 1480) << rpm;
}

// The port is chosen before the start so that the endpoint can be compared as a whole and a second
// simulator be sent to the same port.
TEST(SimulatorTcp, ServesRtuFramesOverTcp)
{
    const int port = freeTcpPort();
    SimProcess sim({QStringLiteral("--tcp-listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.endpoint, QStringLiteral("127.0.0.1:%1").arg(port));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write(withCrc("01 03 00 02 00 01"));
    // TCP may deliver the answer in pieces, so reading goes on until all seven bytes are there:
    // three of head, one register and two of CRC.
    QByteArray reply;
    while (reply.size() < 7 && socket.waitForReadyRead(2000))
        reply += socket.readAll();
    EXPECT_EQ(toHex(reply), toHex(wordReply(1, 3, {holding(1, 2)})));

    // The port is now taken: a second simulator says so.
    const RunResult second = runProgram(buildPath("qx768-sim"),
                                        {QStringLiteral("--tcp-listen"), QStringLiteral("127.0.0.1:%1").arg(port)}, 5000);
    // Status 1 stands for a start that failed on the system's side; a command line that is wrong
    // in itself gives 2. The first simulator must still be running here, or the port would be
    // free.
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("cannot listen")) << second.err.toStdString();
}

TEST(SimulatorTcp, PortZeroTakesAFreePortAndTheStreamFallsSilentLikeALine)
{
    // With port 0 the system picks a free one, and the endpoint reported by the simulator is the
    // one place to learn it.
    SimProcess sim({QStringLiteral("--tcp-listen"), QStringLiteral("0")});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.endpoint.startsWith(QStringLiteral("127.0.0.1:"))) << sim.endpoint.toStdString();
    const int port = sim.endpoint.section(QLatin1Char(':'), -1).toInt();
    ASSERT_GT(port, 0);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    ASSERT_TRUE(socket.waitForConnected(3000));
    // Waits up to two seconds for the first bytes and then ends at 100 ms of silence, so an answer
    // of any length is taken whole, as are surplus bytes, which then fail the comparison.
    auto ask = [&](const QByteArray &request) {
        socket.write(request);
        QByteArray reply;
        while (socket.waitForReadyRead(reply.isEmpty() ? 2000 : 100))
            reply += socket.readAll();
        return reply;
    };
    // An unknown function does not tell its length, so over TCP as on a line the pause after it
    // marks its end. The good request that follows shows that no bytes were left over.
    EXPECT_EQ(toHex(ask(withCrc("01 41 00 00 00 01"))), toHex(withCrc("01 C1 01")));
    EXPECT_EQ(toHex(ask(withCrc("01 03 00 02 00 01"))), toHex(wordReply(1, 3, {holding(1, 2)})));
}

TEST(SimulatorCommandLine, ErrorsAreOneLineWithAStatus)
{
    // Mistakes visible in the arguments give status 2. A device that cannot be opened gives 1, as
    // does a listen address such as localhost:0, whose port is valid but whose host is not taken.
    const struct {
        QStringList arguments;
        int status;
        const char *message;
    } rows[] = {
        {{QStringLiteral("--bogus")}, 2, "unknown option"},
        {{QStringLiteral("--drop"), QStringLiteral("2")}, 2, "bad value"},
        {{QStringLiteral("--stations"), QStringLiteral("1,x")}, 2, "bad value"},
        {{QStringLiteral("--holding-registers"), QStringLiteral("0")}, 2, "bad value '0' for --holding-registers"},
        // In the range, but a serial port here cannot be set to it.
        {{QStringLiteral("--device"), QStringLiteral("/dev/ttyS0"), QStringLiteral("--baud"),
          QStringLiteral("14400")},
         2, "bad value '14400' for --baud: a serial port here takes 50, 75, 110,"},
        {{QStringLiteral("--device"), QStringLiteral("/dev/does-not-exist")}, 1, "cannot open device"},
        {{QStringLiteral("--pty"), QStringLiteral("--tcp-listen"), QStringLiteral("5020")}, 2, "one transport"},
        {{QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0"), QStringLiteral("--record-framing")}, 2,
         "does not apply to Modbus TCP"},
        {{QStringLiteral("--modbus-tcp-listen"), QStringLiteral("0"), QStringLiteral("--echo")}, 2,
         "does not apply to Modbus TCP"},
        {{QStringLiteral("--modbus-tcp-listen"), QStringLiteral("65536")}, 2, "bad value"},
        {{QStringLiteral("--modbus-tcp-listen"), QStringLiteral("localhost:0")}, 1, "bad listen address"},
    };
    for (const auto &row : rows) {
        const RunResult r = runProgram(buildPath("qx768-sim"), row.arguments, 5000);
        EXPECT_EQ(r.exitCode, row.status) << row.message;
        EXPECT_TRUE(r.err.contains(row.message)) << r.err.toStdString();
        // Exactly one newline keeps the message to a single line, with no usage text after it.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.mem"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hr:1 = 5\nhr:2:f32 = warm\n");
    // Closing writes out what QFile still buffers; the simulator, a separate process, would
    // otherwise find the file empty or cut short.
    file.close();
    const RunResult refused = runProgram(buildPath("qx768-sim"), {QStringLiteral("--memory"), bad}, 5000);
    EXPECT_EQ(refused.exitCode, 2);
    // The first line of the file is valid and the second is not, so :2: shows that lines are
    // counted from 1 and that the message names the faulty one.
    EXPECT_TRUE(refused.err.startsWith("qx768-sim: " + bad.toUtf8() + ":2: 'warm' is not a value"))
        << refused.err.toStdString();
    EXPECT_EQ(refused.err.count('\n'), 1);
    const RunResult version = runProgram(buildPath("qx768-sim"), {QStringLiteral("--version")}, 5000);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.toStdString(), "qx768-sim " QX768_VERSION "\n");
    const RunResult help = runProgram(buildPath("qx768-sim"), {QStringLiteral("--help")}, 5000);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--record-framing"));
}

TEST(SimulatorSignals, StopsCleanlyOnSigterm)
{
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    // On Unix, terminate() sends SIGTERM. Left unhandled, it would kill the process and QProcess
    // would report a crash exit, so a normal exit with status 0 shows that the simulator caught
    // the signal and ended by itself.
    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(3000));
    EXPECT_EQ(sim.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process.exitCode(), 0);
}

namespace {

// The far side of a pseudo-terminal pair, raw, stands in for a serial port:
// the simulator opens `device`, the test speaks on the master.
int openFarSide(QString &device)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process. The
    // caller owns the descriptor returned and closes it; -1 means that no pair could be had.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The order is fixed: the far side can be opened only once grantpt and unlockpt have succeeded
    // on the master.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    // ptsname returns a pointer to a static buffer that a later call overwrites, so the path is
    // copied at once.
    device = QString::fromLocal8Bit(ptsname(master));
    termios t{};
    tcgetattr(master, &t);
    // In its default mode a terminal echoes, gathers lines and translates some control bytes. Any
    // of that would alter binary frames or send the request back as if it were an answer.
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    return master;
}

// Writes the request and reads for up to two seconds until `replyLength` bytes came.
QByteArray askOn(int master, const QByteArray &request, int replyLength)
{
    EXPECT_EQ(::write(master, request.constData(), static_cast<size_t>(request.size())), request.size());
    QByteArray reply;
    char buffer[64];
    // Forty waits of 50 ms make up the two seconds. A short answer is returned as it is, and the
    // caller's comparison then shows what was missing.
    for (int i = 0; i < 40 && reply.size() < replyLength; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                reply.append(buffer, static_cast<int>(n));
        }
    }
    return reply;
}

} // namespace

// The master stays open throughout, which keeps the device path valid while one simulator after
// another opens it. Each lives in its own scope and has ended before the next one starts, so two
// never read the same device. Input register 2 of station 1 is 33770, or 83 EA.
TEST(SimulatorDevice, ServesASerialDevice)
{
    QString device;
    const int master = openFarSide(device);
    ASSERT_GE(master, 0);
    {
        SimProcess sim({QStringLiteral("--device"), device, QStringLiteral("--baud"), QStringLiteral("115200"),
                        QStringLiteral("--parity"), QStringLiteral("N")});
        ASSERT_TRUE(sim.started()) << sim.process.readAllStandardError().toStdString();
        EXPECT_EQ(sim.endpoint, device);
        const QByteArray reply = askOn(master, withCrc("01 04 00 02 00 01"), 7);
        EXPECT_EQ(toHex(reply), toHex(wordReply(1, 4, {inputRegister(1, 2)})));
    }
    // At the default parity, even, started again and again: a pseudo-terminal
    // has no parity bit, and none is used, with a note.
    for (int start = 0; start < 2; ++start) {
        SimProcess sim({QStringLiteral("--device"), device});
        ASSERT_TRUE(sim.started()) << start << ": " << sim.process.readAllStandardError().toStdString();
        // The note may arrive a little after the simulator reports that it has started, so it gets
        // up to 200 ms. An empty text is accepted, but any other message fails the test.
        sim.process.waitForReadyRead(200);
        const QByteArray note = sim.process.readAllStandardError();
        EXPECT_TRUE(note.isEmpty() || note.contains("cannot take parity even (a pseudo-terminal has no parity bit): using none"))
            << note.toStdString();
        const QByteArray reply = askOn(master, withCrc("01 04 00 02 00 01"), 7);
        EXPECT_EQ(toHex(reply), toHex(wordReply(1, 4, {inputRegister(1, 2)}))) << start;
    }
    ::close(master);
}

TEST(SimulatorDevice, SetsEachSpeedItAccepts)
{
    QString device;
    const int master = openFarSide(device);
    ASSERT_GE(master, 0);
    // The slowest and the fastest, and one the simulator once refused only
    // after its options were read.
    for (const char *baud : {"50", "600", "4000000"}) {
        // A pseudo-terminal does not pace bytes by its speed, so the two seconds of askOn are
        // enough even at 50 baud, where the eight bytes of the request alone would take 1.6 s on a
        // real line at ten bits each. Parity N avoids the note about parity.
        SimProcess sim({QStringLiteral("--device"), device, QStringLiteral("--baud"), QString::fromLatin1(baud),
                        QStringLiteral("--parity"), QStringLiteral("N")});
        ASSERT_TRUE(sim.started()) << baud << ": " << sim.process.readAllStandardError().toStdString();
        const QByteArray reply = askOn(master, withCrc("01 04 00 02 00 01"), 7);
        EXPECT_EQ(toHex(reply), toHex(wordReply(1, 4, {inputRegister(1, 2)}))) << baud;
    }
    ::close(master);
}

namespace {

int portOf(const QString &endpoint) { return endpoint.section(QLatin1Char(':'), -1).toInt(); }

// libmodbus as a Modbus TCP client.
class ModbusTcpClient {
public:
    // The station goes out as the unit id of each request until modbus_set_slave changes it. A
    // failed connection is not reported here; tests look at connected.
    ModbusTcpClient(int port, int station, int timeoutMs = 2000) : ctx(modbus_new_tcp("127.0.0.1", port))
    {
        modbus_set_slave(ctx, station);
        // libmodbus takes the timeout as seconds and microseconds, with the latter below one
        // million: 300 ms becomes 0 and 300000, 2000 ms becomes 2 and 0.
        modbus_set_response_timeout(ctx, static_cast<uint32_t>(timeoutMs / 1000),
                                    static_cast<uint32_t>(timeoutMs % 1000 * 1000));
        connected = modbus_connect(ctx) == 0;
    }
    ~ModbusTcpClient()
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    // The object owns its context, and the destructor closes and frees it. A copy would free the
    // same context a second time.
    ModbusTcpClient(const ModbusTcpClient &) = delete;
    ModbusTcpClient &operator=(const ModbusTcpClient &) = delete;
    modbus_t *const ctx;
    bool connected = false;
};

// Like the fixture for the pty, but it opens no connection: each test makes its own clients from
// the port. The simulator always listens on port 0, so tests running side by side cannot take each
// other's port.
class SimulatorModbusTcp : public ::testing::Test {
protected:
    void start(QStringList arguments)
    {
        arguments << QStringLiteral("--modbus-tcp-listen") << QStringLiteral("0");
        sim = std::make_unique<SimProcess>(arguments);
        ASSERT_TRUE(sim->started()) << sim->process.readAllStandardError().toStdString();
        ASSERT_TRUE(sim->endpoint.startsWith(QStringLiteral("127.0.0.1:"))) << sim->endpoint.toStdString();
        port = portOf(sim->endpoint);
        ASSERT_GT(port, 0);
    }
    std::unique_ptr<SimProcess> sim;
    int port = 0;
};

} // namespace

// Works in two rounds, each with a new connection per station. The first checks the pattern and
// then writes values that depend on the station; the second reads them back after both have
// written. With one round, a memory shared by the stations could go unnoticed, as each would see
// its own latest write.
TEST_F(SimulatorModbusTcp, LibmodbusClientReadsAndWritesEveryTableOfEachStation)
{
    start({QStringLiteral("--stations"), QStringLiteral("1,2"), QStringLiteral("--tcp-units"), QStringLiteral("gateway")});
    for (int station : {1, 2}) {
        ModbusTcpClient c(port, station);
        ASSERT_TRUE(c.connected) << station;
        uint16_t words[2] = {};
        ASSERT_EQ(modbus_read_registers(c.ctx, 100, 2, words), 2);
        EXPECT_EQ(words[0], holding(station, 100));
        EXPECT_EQ(words[1], holding(station, 101));
        ASSERT_EQ(modbus_read_input_registers(c.ctx, 5000, 1, words), 1);
        EXPECT_EQ(words[0], inputRegister(station, 5000));
        uint8_t bits[8] = {};
        ASSERT_EQ(modbus_read_bits(c.ctx, 10000, 8, bits), 8);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(bits[b], coil(station, 10000 + b) ? 1 : 0) << b;
        ASSERT_EQ(modbus_read_input_bits(c.ctx, 10004, 8, bits), 8);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(bits[b], discreteInput(station, 10004 + b) ? 1 : 0) << b;

        // Station 1 gets 0x1201 and station 2 gets 0x1202, so a value that ended up in the other
        // station's memory is recognised.
        ASSERT_EQ(modbus_write_register(c.ctx, 10, 0x1200 + station), 1);
        const uint16_t two[2] = {0xABCD, static_cast<uint16_t>(station)};
        ASSERT_EQ(modbus_write_registers(c.ctx, 20, 2, two), 2);
        ASSERT_EQ(modbus_write_bit(c.ctx, 30000, 1), 1);
        const uint8_t three[3] = {1, 0, 1};
        ASSERT_EQ(modbus_write_bits(c.ctx, 30001, 3, three), 3);
    }
    // Read back after both stations wrote: each has its own memory.
    for (int station : {1, 2}) {
        ModbusTcpClient c(port, station);
        ASSERT_TRUE(c.connected);
        uint16_t words[2] = {};
        ASSERT_EQ(modbus_read_registers(c.ctx, 10, 1, words), 1);
        EXPECT_EQ(words[0], 0x1200 + station);
        ASSERT_EQ(modbus_read_registers(c.ctx, 20, 2, words), 2);
        EXPECT_EQ(words[0], 0xABCD);
        EXPECT_EQ(words[1], station);
        uint8_t bits[4] = {};
        ASSERT_EQ(modbus_read_bits(c.ctx, 30000, 4, bits), 4);
        // The first value is from the single coil written at 30000, the other three from the write
        // of 1, 0, 1 at 30001.
        EXPECT_EQ(toHex(QByteArray(reinterpret_cast<const char *>(bits), 4)), "01 01 00 01");
        // Beyond the memory: illegal data address.
        EXPECT_EQ(modbus_read_registers(c.ctx, 23048, 1, words), -1);
        // errno must be read right after the failed call, before another library call can change
        // it. Address 23048 counts from zero and is the first one past the end.
        EXPECT_EQ(errno, EMBXILADD);
    }
    // A unit id that names no station gets what a gateway answers for it.
    {
        ModbusTcpClient c(port, 9);
        uint16_t word = 0;
        EXPECT_EQ(modbus_read_registers(c.ctx, 0, 1, &word), -1);
        // This is how libmodbus reports exception 11 (0B): the connection is fine, but no station
        // stands behind the unit id.
        EXPECT_EQ(errno, EMBXGTAR);
    }
    // As a gateway, unit 0 is executed by every station and answered by none.
    {
        // No answer to the broadcast can come, so this call ends by running out of time, and the
        // short timeout keeps the test quick. The reads below use the same connection; requests on
        // it arrive in order, so the write has been received before them.
        ModbusTcpClient c(port, 0, 300);
        EXPECT_EQ(modbus_write_register(c.ctx, 7, 99), -1);
        for (int station : {1, 2}) {
            uint16_t word = 0;
            modbus_set_slave(c.ctx, station);
            ASSERT_EQ(modbus_read_registers(c.ctx, 7, 1, &word), 1);
            EXPECT_EQ(word, 99);
        }
    }
}

TEST_F(SimulatorModbusTcp, UnknownFunctionsGetIllegalFunctionAndTheStreamStaysInStep)
{
    start({});
    {
        ModbusTcpClient c(port, 1);
        ASSERT_TRUE(c.connected);
        // The array begins with the unit id and the function; libmodbus puts the rest of the
        // Modbus TCP header in front.
        const uint8_t raw[] = {1, 0x41, 1, 2, 3, 4};
        ASSERT_GT(modbus_send_raw_request(c.ctx, raw, sizeof raw), 0);
        uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
        const int n = modbus_receive_confirmation(c.ctx, reply);
        // The call returns the length of the whole frame, header included: six bytes ahead of the
        // unit id, then the three compared below.
        ASSERT_EQ(n, 9);
        EXPECT_EQ(toHex(QByteArray(reinterpret_cast<const char *>(reply) + 6, 3)), "01 C1 01");
        uint16_t word = 0;
        ASSERT_EQ(modbus_read_registers(c.ctx, 100, 1, &word), 1);
        EXPECT_EQ(word, holding(1, 100));
    }
    // In one write: a request of an unknown function with data, read exception
    // status (which libmodbus does not serve) and a good read. Each is answered
    // once, in order, with its own transaction id.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    ASSERT_TRUE(socket.waitForConnected(3000));
    // The length field counts from the unit id on, so 00 08 covers 01 41 and six bytes of data.
    // That is how the simulator can skip a function it does not know and find the next request
    // without a pause.
    socket.write(hex("00 01 00 00 00 08 01 41 01 02 03 04 05 06"
                     "00 02 00 00 00 02 01 07"
                     "00 03 00 00 00 06 01 03 00 64 00 01"));
    const QByteArray expected = hex("00 01 00 00 00 03 01 C1 01"
                                    "00 02 00 00 00 03 01 87 01"
                                    "00 03 00 00 00 05 01 03 02 04 4C");
    QByteArray reply;
    while (reply.size() < expected.size() && socket.waitForReadyRead(2000))
        reply += socket.readAll();
    // All expected bytes are there by now. The further 200 ms would bring to light a second answer
    // to one of the requests.
    socket.waitForReadyRead(200);
    reply += socket.readAll();
    EXPECT_EQ(toHex(reply), toHex(expected));
    // A header that is not Modbus leaves the stream beyond following: closed.
    socket.write(hex("00 04 00 01 00 06 01 03 00 64 00 01"));
    // The two bytes after the transaction id are the protocol id and must be 0; here they are 1.
    // The state is looked at first because waitForDisconnected returns false for a socket that is
    // already closed.
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(3000));
}

TEST_F(SimulatorModbusTcp, ReportServerIdGivesTheSimulatorsOwnIdentification)
{
    start({QStringLiteral("--stations"), QStringLiteral("1,4")});
    ModbusTcpClient c(port, 4);
    ASSERT_TRUE(c.connected);
    uint8_t data[MODBUS_MAX_PDU_LENGTH] = {};
    // libmodbus returns the data without its byte count, so it can be compared with
    // identification() directly. Station 4, not the first one served, shows that the unit id picks
    // the identification.
    const int n = modbus_report_slave_id(c.ctx, sizeof data, data);
    EXPECT_EQ(toHex(QByteArray(reinterpret_cast<const char *>(data), n)), toHex(identification(4)));
    uint16_t word = 0;
    ASSERT_EQ(modbus_read_registers(c.ctx, 100, 1, &word), 1);
    EXPECT_EQ(word, holding(4, 100));
}

TEST_F(SimulatorModbusTcp, DeviceIdentificationAndRefusedFunctions)
{
    start({QStringLiteral("--identity"), QStringLiteral("vendor-url=u"), QStringLiteral("--refuse-function"),
           QStringLiteral("3")});
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    ASSERT_TRUE(socket.waitForConnected(3000));
    // Three requests in one write: object 03, which --identity sets to u (75), a refused read, and
    // object 09, which does not exist. They get the object, exception 1 and exception 2, in that
    // order and each with its own transaction id.
    socket.write(hex("00 01 00 00 00 05 01 2B 0E 04 03"
                     "00 02 00 00 00 06 01 03 00 64 00 01"
                     "00 03 00 00 00 05 01 2B 0E 04 09"));
    const QByteArray expected = hex("00 01 00 00 00 0B 01 2B 0E 04 82 00 00 01 03 01 75"
                                    "00 02 00 00 00 03 01 83 01"
                                    "00 03 00 00 00 03 01 AB 02");
    QByteArray reply;
    while (reply.size() < expected.size() && socket.waitForReadyRead(2000))
        reply += socket.readAll();
    EXPECT_EQ(toHex(reply), toHex(expected));
}

TEST_F(SimulatorModbusTcp, FaultsApplyToTheAnswers)
{
    start({QStringLiteral("--drop"), QStringLiteral("1")});
    ModbusTcpClient c(port, 1, 300);
    ASSERT_TRUE(c.connected);
    uint16_t word = 0;
    // The connection stands and the request is sent, but the answer is dropped, so the client must
    // run into its timeout of 300 ms. ETIMEDOUT tells this apart from a closed connection or an
    // exception.
    EXPECT_EQ(modbus_read_registers(c.ctx, 0, 1, &word), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_F(SimulatorModbusTcp, APortInUseIsRefused)
{
    start({});
    // The port is given without a host here, and it still clashes with the one the first simulator
    // reported on 127.0.0.1.
    const RunResult second = runProgram(buildPath("qx768-sim"),
                                        {QStringLiteral("--modbus-tcp-listen"), QString::number(port)}, 5000);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("cannot listen")) << second.err.toStdString();
}

// An independent Modbus TCP implementation (pymodbus, from Debian's
// python3-pymodbus) as the client.
TEST_F(SimulatorModbusTcp, PymodbusClientReadsAndWrites)
{
    // The path is fixed because Debian's package installs for the system's Python; another python3
    // found first in PATH might lack the module. The probe runs before the simulator starts, so a
    // missing module is reported as such and not as a wrong answer.
    const QString python = QStringLiteral("/usr/bin/python3");
    const RunResult probe = runProgram(python, {QStringLiteral("-c"), QStringLiteral("import pymodbus.client")}, 30000);
    ASSERT_EQ(probe.exitCode, 0) << "python3-pymodbus is missing (scripts/bootstrap installs it): "
                                 << probe.err.toStdString();
    start({QStringLiteral("--stations"), QStringLiteral("1,4")});
    // Each call prints one labelled line, so the whole exchange can be compared as a list. An
    // exception in Python, such as a missing registers attribute, ends the script with a nonzero
    // status and its traceback goes into the failure message.
    const QString script = QStringLiteral(
        "import sys\n"
        "from pymodbus.client import ModbusTcpClient\n"
        "c = ModbusTcpClient('127.0.0.1', port=int(sys.argv[1]), timeout=3)\n"
        "assert c.connect()\n"
        "print('hr', c.read_holding_registers(100, 2, slave=4).registers)\n"
        "print('write', c.write_registers(300, [7, 8, 9], slave=4).isError())\n"
        "print('hr', c.read_holding_registers(300, 3, slave=4).registers)\n"
        "print('coil', c.write_coil(5, True, slave=4).isError())\n"
        "print('coils', [int(b) for b in c.read_coils(0, 8, slave=4).bits])\n"
        "print('di', [int(b) for b in c.read_discrete_inputs(16, 8, slave=4).bits])\n"
        "print('ir', c.read_input_registers(5000, 1, slave=4).registers)\n"
        "print('other', c.read_holding_registers(300, 1, slave=1).registers)\n"
        "print('unit 9', c.read_holding_registers(0, 1, slave=9).exception_code)\n"
        "c.close()\n");
    const RunResult r = runProgram(python, {QStringLiteral("-c"), script, QString::number(port)}, 30000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Writes numbers the way Python prints a list, with a comma and a space between them: [4100,
    // 4101].
    auto list = [](const std::vector<int> &v) {
        QStringList items;
        for (int x : v)
            items << QString::number(x);
        return QStringLiteral("[%1]").arg(items.join(QStringLiteral(", ")));
    };
    std::vector<int> coils, inputs;
    for (int a = 0; a < 8; ++a) {
        // Coil 5 is on because the script writes it; the others follow the pattern. For station 4
        // this gives coils 2 and 5 on, and among the inputs from 16 on, 17 and 22.
        coils.push_back(a == 5 || coil(4, a) ? 1 : 0);
        inputs.push_back(discreteInput(4, 16 + a) ? 1 : 0);
    }
    const QStringList expected = {
        QStringLiteral("hr ") + list({holding(4, 100), holding(4, 101)}),
        QStringLiteral("write False"),
        QStringLiteral("hr [7, 8, 9]"),
        QStringLiteral("coil False"),
        QStringLiteral("coils ") + list(coils),
        QStringLiteral("di ") + list(inputs),
        QStringLiteral("ir ") + list({inputRegister(4, 5000)}),
        QStringLiteral("other ") + list({holding(1, 300)}),
        QStringLiteral("unit 9 11"),
    };
    // Comparing the full list also checks the order and the number of lines. trimmed() takes off
    // the last newline, which would otherwise add an empty item. Station 1 still shows 1300 at
    // address 300, where station 4 now holds 7.
    EXPECT_EQ(QString::fromLatin1(r.out).trimmed().split(QLatin1Char('\n')), expected);
}
