// mbpoll's options mean in qx768-poll what they mean in mbpoll: each form
// against the variable it reads (area, address, count: the request) and the
// format it decodes with, the line and the writes it makes.
#include "cli/options.h"

#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// Parses whole command lines with parsePollOptions and compares the options that result with a
// table of expected values. parse() turns a line into an argument list and keeps the verdict, the
// options and the error together; firstVariable() writes the first variable as a short text that a
// row can hold. The tests cover reading, decoding, line and timing, writing, and the refused
// forms. In the row tables a line that should parse but does not ends its test, since the options
// would mean nothing after that.
struct Parsed {
    bool ok = false;
    PollOptions o;
    QString error;
};

// Splits at blanks and knows no quotes, so an argument with a blank inside cannot be tested
// through it.
Parsed parse(const char *line)
{
    Parsed p;
    int status = 0;
    // The program's name takes the first place, as in argv; the options start after it.
    QStringList arguments{QStringLiteral("qx768-poll")};
    for (const QString &a : QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments << a;
    p.ok = parsePollOptions(arguments, p.o, p.error, status);
    return p;
}

// The first variable as "area:address:count format".
std::string firstVariable(const PollOptions &o)
{
    // first() must not be called on an empty list; the word "none" matches no row and so fails the
    // comparison with a readable text.
    if (o.variables.isEmpty())
        return "none";
    const Variable &v = o.variables.first();
    // The address is the one inside the area, not the Modbus reference: -t 3 -r 5001 comes out as
    // 8:1.
    return QStringLiteral("%1:%2:%3 %4").arg(v.area).arg(v.address).arg(v.count).arg(v.format.name()).toStdString();
}

} // namespace

TEST(MbpollOptions, TablesFormatsAndWordOrder)
{
    // mbpoll's int and float put the low word first, hence cdab, and -B turns them round wherever
    // it stands in the line. A format by its own name, such as f32, keeps the order it names. With
    // -0 the reference 100 is element 101. When -r is missing the variable starts at the first
    // element, with -0 as without it, so the default is not a plain 1 put through the 0-based
    // reading.
    const struct {
        const char *name;
        const char *line;
        const char *variable;
    } rows[] = {
        {"holding registers", "/dev/ttyUSB0 -t 4 -r 101 -c 10", "7:101:10 u16"},
        {"input registers", "/dev/ttyUSB0 -t 3 -r 5001 -c 2", "8:1:2 u16"},
        {"coils", "/dev/ttyUSB0 -t 0 -r 1 -c 16", "1:1:16 bit"},
        {"discrete inputs", "/dev/ttyUSB0 -t 1 -r 10001", "3:1:1 bit"},
        {"int, low word first", "/dev/ttyUSB0 -t 4:int -r 501", "7:501:1 i32-cdab"},
        {"float, low word first", "/dev/ttyUSB0 -t 4:float -r 501 -c 2", "7:501:2 f32-cdab"},
        {"int, -B high word first", "/dev/ttyUSB0 -t 4:int -B -r 501", "7:501:1 i32"},
        {"float, -B high word first", "/dev/ttyUSB0 -B -t 3:float -r 1", "5:1:1 f32"},
        {"hex", "/dev/ttyUSB0 -t 4:hex -r 200", "7:200:1 hex"},
        {"0-based reference", "/dev/ttyUSB0 -0 -t 4 -r 100", "7:101:1 u16"},
        {"own format keeps its order", "/dev/ttyUSB0 -t 4:f32 -r 501", "7:501:1 f32"},
        // Without -t, mbpoll's -r and -c name holding registers, as -t 4.
        {"-r and -c without -t", "/dev/ttyUSB0 -r 101 -c 10", "7:101:10 u16"},
        {"-r without -t", "/dev/ttyUSB0 -r 5", "7:5:1 u16"},
        {"-c without -t", "/dev/ttyUSB0 -c 3", "7:1:3 u16"},
        {"-c without -t, 0-based", "/dev/ttyUSB0 -0 -c 2", "7:1:2 u16"},
    };
    for (const auto &row : rows) {
        const Parsed p = parse(row.line);
        ASSERT_TRUE(p.ok) << row.name << ": " << p.error.toStdString();
        EXPECT_EQ(firstVariable(p.o), row.variable) << row.name;
    }
}

TEST(MbpollOptions, DecodingOfIntAndFloatIsLowWordFirst)
{
    // Registers 0x5200 0xC49A: mbpoll's float -1234.5625 (low word first),
    // with -B the words as they come.
    const QByteArray registers = hex("00 52 9A C4"); // the driver's bytes: each word low byte first
    // Low word 5200 and high word C49A make 0xC49A5200, which is -1234.5625 as a float. Reference
    // and count are left out because just the format is taken from the line.
    EXPECT_EQ(formatValues(parse("/dev/ttyUSB0 -t 4:float").o.variables.first().format, registers, 1),
              QStringList{QStringLiteral("-1234.5625")});
    // The top bit is set, so the cast to qint32 is needed for the expected text: 3298447872 -
    // 4294967296 = -996519424.
    EXPECT_EQ(formatValues(parse("/dev/ttyUSB0 -t 4:int").o.variables.first().format, registers, 1),
              QStringList{QString::number(static_cast<qint32>(0xC49A5200u))});
    // With the words as they come the top bit is clear, so the literal is already the positive
    // number expected.
    EXPECT_EQ(formatValues(parse("/dev/ttyUSB0 -t 4:int -B").o.variables.first().format, registers, 1),
              QStringList{QString::number(0x5200C49A)});
}

TEST(MbpollOptions, TimesStationsModeAndPort)
{
    // A bare number is seconds after -o but milliseconds after --timeout and -l: -o 1 is 1000 ms,
    // --timeout 1 is 1 ms. A unit in the text overrides that, so -l 0.5s is 500. Rows that set no
    // time show the defaults, 1000 for both, and those without -p or a port show 502. An address
    // without a slash is taken as a gateway, while -m rtu makes a bare ttyUSB0 a serial device.
    const struct {
        const char *name;
        const char *line;
        int timeoutMs;
        int intervalMs;
        // In the order given, not sorted: 7,2:3 is 7 2 3.
        const char *stations;
        const char *where; // device, or host:port (M for Modbus TCP)
    } rows[] = {
        {"-o is seconds", "/dev/ttyUSB0 -o 1", 1000, 1000, "1", "/dev/ttyUSB0"},
        {"-o fraction", "/dev/ttyUSB0 -o 0.25", 250, 1000, "1", "/dev/ttyUSB0"},
        {"-o with its unit", "/dev/ttyUSB0 -o 500ms", 500, 1000, "1", "/dev/ttyUSB0"},
        {"--timeout keeps ms", "/dev/ttyUSB0 --timeout 1", 1, 1000, "1", "/dev/ttyUSB0"},
        {"--timeout with its unit", "/dev/ttyUSB0 --timeout 2s", 2000, 1000, "1", "/dev/ttyUSB0"},
        {"-l is milliseconds", "/dev/ttyUSB0 -l 100", 1000, 100, "1", "/dev/ttyUSB0"},
        {"-l with its unit", "/dev/ttyUSB0 -l 0.5s", 1000, 500, "1", "/dev/ttyUSB0"},
        {"-a range", "/dev/ttyUSB0 -a 1:5", 1000, 1000, "1 2 3 4 5", "/dev/ttyUSB0"},
        {"-a list and range", "/dev/ttyUSB0 -a 7,2:3", 1000, 1000, "7 2 3", "/dev/ttyUSB0"},
        {"host is Modbus TCP", "192.0.2.10", 1000, 1000, "1", "M 192.0.2.10:502"},
        {"-p port", "192.0.2.10 -p 1502", 1000, 1000, "1", "M 192.0.2.10:1502"},
        {"Modbus TCP unit id 255", "192.0.2.10 -a 255", 1000, 1000, "255", "M 192.0.2.10:502"},
        {"Modbus TCP unit ids to 255", "192.0.2.10 -a 250:255", 1000, 1000, "250 251 252 253 254 255",
         "M 192.0.2.10:502"},
        {"-m tcp, -p", "-m tcp plc.local -p 5020", 1000, 1000, "1", "M plc.local:5020"},
        {"-m rtu: a port without a slash", "-m rtu ttyUSB0", 1000, 1000, "1", "ttyUSB0"},
        {"-m rtu with a path", "-m rtu /dev/ttyS1", 1000, 1000, "1", "/dev/ttyS1"},
    };
    for (const auto &row : rows) {
        const Parsed p = parse(row.line);
        ASSERT_TRUE(p.ok) << row.name << ": " << p.error.toStdString();
        EXPECT_EQ(p.o.line.responseTimeoutMs, row.timeoutMs) << row.name;
        EXPECT_EQ(p.o.intervalMs, row.intervalMs) << row.name;
        QStringList stations;
        // The list is empty when a single station is in force, and the number is then in station;
        // both cases are brought to one list for the comparison.
        for (int s : p.o.stations.isEmpty() ? QList<int>{p.o.station} : p.o.stations)
            stations << QString::number(s);
        EXPECT_EQ(stations.join(QLatin1Char(' ')).toStdString(), row.stations) << row.name;
        // The M in front makes a row fail if a gateway was parsed as a serial device or the other
        // way round.
        const QString where = p.o.line.modbusTcp
                                  ? QStringLiteral("M %1:%2").arg(p.o.line.tcpHost).arg(p.o.line.tcpPort)
                                  : p.o.line.device;
        EXPECT_EQ(where.toStdString(), row.where) << row.name;
    }
}

TEST(MbpollOptions, ValuesAfterTheDeviceAreWrittenAndReadBackOnce)
{
    // The number of values sets how many are read back, so two floats give a count of 2. The bare
    // -- ends the options, without which -2 would look like one. With --simulate the line is
    // already chosen, and the first free argument, 7, is a value and not a device.
    const struct {
        const char *name;
        const char *line;
        const char *write;    // area:address and the values
        const char *variable; // read back
    } rows[] = {
        {"registers", "/dev/ttyUSB0 -t 4 -r 501 1234 5678", "7:501 1234,5678", "7:501:2 u16"},
        {"floats low word first, a negative after --", "/dev/ttyUSB0 -t 4:float -r 501 -- 1.5 -2", "7:501 1.5,-2",
         "7:501:2 f32-cdab"},
        {"coils", "/dev/ttyUSB0 -t 0 -r 3 1 0 1", "1:3 1,0,1", "1:3:3 bit"},
        {"line by an option", "--simulate -t 4 -r 10 7", "7:10 7", "7:10:1 u16"},
        {"-r without -t", "/dev/ttyUSB0 -r 501 1234 5678", "7:501 1234,5678", "7:501:2 u16"},
    };
    for (const auto &row : rows) {
        const Parsed p = parse(row.line);
        ASSERT_TRUE(p.ok) << row.name << ": " << p.error.toStdString();
        // The values of one command make a single write, not one each; the check also guards
        // first() below.
        ASSERT_EQ(p.o.writes.size(), 1) << row.name;
        const WriteOption &w = p.o.writes.first();
        // Values are still text at this point, so they are compared as typed.
        EXPECT_EQ(QStringLiteral("%1:%2 %3").arg(w.area).arg(w.address).arg(w.values.join(QLatin1Char(','))).toStdString(),
                  row.write)
            << row.name;
        EXPECT_EQ(firstVariable(p.o), row.variable) << row.name;
        // No row asks for a single pass; having values to write is what sets it.
        EXPECT_TRUE(p.o.once) << row.name;
    }
}

TEST(MbpollOptions, FormsThatCannotBeAreRefused)
{
    // Values need -r or -t to say where they go, so 1234 after a device alone is refused. Station
    // 255 passes for a gateway but not on a serial line, which ends at 247, and this holds for a
    // variable's own station as well. 300 is outside both ranges and fails earlier, as a number. A
    // port given twice is refused here because 502 and 503 differ.
    const struct {
        const char *line;
        const char *message;
    } rows[] = {
        {"/dev/ttyUSB0 1234", "unexpected argument '1234'"},
        {"/dev/ttyUSB0 -m serial", "-m: 'serial' is not rtu or tcp"},
        {"-m tcp /dev/ttyUSB0 --device /dev/ttyS0", "choose one line"},
        {"--device /dev/ttyS0 -m tcp", "-m tcp does not go with a serial port"},
        {"--modbus-tcp 192.0.2.1 -m rtu", "-m rtu does not go with a Modbus TCP gateway"},
        {"/dev/ttyUSB0 -p 502", "-p 502: the port of a Modbus TCP gateway"},
        {"192.0.2.1:503 -p 502", "-p 502 and the gateway's port 503 differ"},
        {"/dev/ttyUSB0 -a 5:3", "'5:3' is not a range"},
        {"/dev/ttyUSB0 -a 1:300", "--station: '300' is not a number from 0 to 255"},
        {"/dev/ttyUSB0 -a 255", "station 255: the stations of a serial line are 0 to 247"},
        {"/dev/ttyUSB0 -v hr:1:1@250", "station 250: the stations of a serial line are 0 to 247"},
        {"/dev/ttyUSB0 -o 0", "-o: '0' is not a time from 1 ms to 600 s (a number of seconds"},
    };
    for (const auto &row : rows) {
        const Parsed p = parse(row.line);
        EXPECT_FALSE(p.ok) << row.line;
        // Looks for the message inside the error, so the text around it may change without
        // breaking a row.
        EXPECT_TRUE(p.error.contains(QLatin1String(row.message))) << row.line << ": " << p.error.toStdString();
    }
}
