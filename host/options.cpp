/*
 * Turns the command line into a PollOptions and writes the --help text, both from one table of
 * option rows. Each row holds an option's names, its help and a small function that checks one
 * value and stores it. parsePollOptions lets QCommandLineParser split the arguments, runs the
 * functions in table order, then settles what depends on several options at once: the choice of
 * line, the tag files and the stations. Those last checks have to follow the whole table, since
 * they read what it stored. A failure returns false with a message for the user, and parsing stops
 * at the first one.
 */
#include "options.h"

#include "areas.h"

#include <QCommandLineParser>

#include <functional>
#include <vector>

namespace {

// Applies one value of an option (empty for a flag); false with a message.
using Apply = std::function<bool(PollOptions &, const QString &, QString &)>;

// One row serves both parsing and help, so an option added to the table needs no other
// registration. A function that returns false must set the message, because the caller passes it
// on as it stands.
struct OptionSpec {
    const char *section;   // heading in --help; a new one starts a group
    // The length of a name decides its dashes: one letter gets one dash, a longer name two.
    QStringList names;     // short and long names, without dashes
    // Null also tells the parser that the option takes no value; the function then gets an empty
    // string.
    const char *valueName; // null for a flag
    const char *help;      // one or more lines
    Apply apply;
};

// Field is a callable that returns a reference to a member of PollOptions, so field(o) can be
// assigned to. The options object comes in at each call, so the table holds no pointer to one.
template <typename Field> Apply flag(Field field)
{
    return [field](PollOptions &o, const QString &, QString &) {
        field(o) = true;
        return true;
    };
}

// Stores the value unchecked; when the option is repeated, the last value stays.
template <typename Field> Apply text(Field field)
{
    return [field](PollOptions &o, const QString &value, QString &) {
        field(o) = value;
        return true;
    };
}

// Both bounds are allowed values. The text must be decimal: "0x10", "12ms" and a number too large
// for int make toInt fail and get the same message as one out of range.
bool toNumber(const QString &option, const QString &value, int low, int high, int &out, QString &error)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < low || v > high) {
        error = QStringLiteral("%1: '%2' is not a number from %3 to %4").arg(option, value).arg(low).arg(high);
        return false;
    }
    // Written only after the checks, so a refused value leaves the previous one in place.
    out = v;
    return true;
}

// The member must be an int, since toNumber writes through an int reference. The lambda keeps only
// the pointer to the option's name, which must therefore outlive the table, as a string literal
// does.
template <typename Field> Apply number(const char *option, Field field, int low, int high)
{
    return [=](PollOptions &o, const QString &value, QString &error) {
        return toNumber(QLatin1String(option), value, low, high, field(o), error);
    };
}

// A fault of the simulator: checked here, passed on to qx768-sim under its own name.
Apply simProbability(const char *option)
{
    return [option](PollOptions &o, const QString &value, QString &error) {
        bool ok = false;
        const double p = value.toDouble(&ok);
        if (!ok || p < 0 || p > 1) {
            error = QStringLiteral("%1: '%2' is not a probability from 0 to 1").arg(QLatin1String(option), value);
            return false;
        }
        // mid(6) cuts off the six characters "--sim-", so --sim-drop 0.1 adds the two arguments
        // "--drop" and "0.1". An option name passed here must begin with that prefix. The value
        // goes on as the user typed it.
        o.simArguments << QStringLiteral("--") + QLatin1String(option).mid(6) << value;
        return true;
    };
}

// Like simProbability, but for whole numbers from 0 to high.
Apply simNumber(const char *option, int high)
{
    return [option, high](PollOptions &o, const QString &value, QString &error) {
        int v = 0;
        if (!toNumber(QLatin1String(option), value, 0, high, v, error))
            return false;
        // The parsed number is passed on, not the typed text, so "007" reaches the simulator as
        // "7".
        o.simArguments << QStringLiteral("--") + QLatin1String(option).mid(6) << QString::number(v);
        return true;
    };
}

// Takes the word or its first letter in upper or lower case. An unknown word leaves parity as it
// was; the caller words the message.
bool parseParity(const QString &value, char &parity)
{
    const QString t = value.toLower();
    if (t == QLatin1String("none") || t == QLatin1String("n"))
        parity = 'N';
    else if (t == QLatin1String("even") || t == QLatin1String("e"))
        parity = 'E';
    else if (t == QLatin1String("odd") || t == QLatin1String("o"))
        parity = 'O';
    else
        return false;
    return true;
}

bool parseTcp(const QString &value, LineSettings &line, QString &error)
{
    // The last colon divides host from port, so a host may hold colons itself: "a:b:502" gives
    // host "a:b" and port 502.
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = value.mid(colon + 1).toInt(&portOk);
    // colon is -1 when there is none and 0 when the host is empty; both are refused here. The port
    // range also guarantees that the cast to quint16 below loses nothing.
    if (colon <= 0 || !portOk || port < 1 || port > 65535) {
        error = QStringLiteral("--tcp %1: expected HOST:PORT").arg(value);
        return false;
    }
    line.tcpHost = value.left(colon);
    line.tcpPort = static_cast<quint16>(port);
    return true;
}

// The member of PollOptions an option sets.
#define FIELD(member) [](PollOptions &o) -> auto & { return o.member; }

// Every option of qx768-poll, in the order of --help.
const std::vector<OptionSpec> &optionTable()
{
    // Built once, at the first call. A row with a null heading continues the group above it, so
    // moving the first row of a group means moving its heading too. The defaults named in the help
    // are plain text, not read from PollOptions: a changed default has to be changed here as well.
    static const std::vector<OptionSpec> table = {
        {"Line (the built-in simulator when none is given)", {QStringLiteral("device")}, "PATH", "serial port",
         [](PollOptions &o, const QString &v, QString &) {
             o.line.device = v;
             // Device, tcp and simulate each count themselves here, and parsePollOptions refuses a
             // count above one. Values are counted singly, so --device given twice is refused too.
             ++o.transports;
             return true;
         }},
        {nullptr, {QStringLiteral("b"), QStringLiteral("baud")}, "N", "baud rate (default 19200)",
         number("--baud", FIELD(line.baud), 300, 4000000)},
        {nullptr, {QStringLiteral("P"), QStringLiteral("parity")}, "P", "none, even or odd (default even)",
         [](PollOptions &o, const QString &v, QString &error) {
             if (parseParity(v, o.line.parity))
                 return true;
             error = QStringLiteral("--parity: '%1' is not none, even or odd").arg(v);
             return false;
         }},
        {nullptr, {QStringLiteral("d"), QStringLiteral("data-bits")}, "N", "7 or 8 (default 8)",
         number("--data-bits", FIELD(line.dataBits), 7, 8)},
        {nullptr, {QStringLiteral("s"), QStringLiteral("stop-bits")}, "N", "1 or 2 (default 1)",
         number("--stop-bits", FIELD(line.stopBits), 1, 2)},
        {nullptr, {QStringLiteral("rs485")}, nullptr, "switch the port into the kernel's RS-485 mode",
         flag(FIELD(line.rs485))},
        {nullptr, {QStringLiteral("rts-before")}, "MS", "RS-485: RTS delay before sending (default 0)",
         number("--rts-before", FIELD(line.rtsBeforeMs), 0, 1000)},
        {nullptr, {QStringLiteral("rts-after")}, "MS", "RS-485: RTS delay after sending (default 0)",
         number("--rts-after", FIELD(line.rtsAfterMs), 0, 1000)},
        {nullptr, {QStringLiteral("echo")}, nullptr, "discard the local echo of each sent frame (two-wire lines)",
         flag(FIELD(line.echo))},
        {nullptr, {QStringLiteral("tcp")}, "HOST:PORT", "RTU frames over TCP (a serial device server)",
         [](PollOptions &o, const QString &v, QString &error) {
             ++o.transports;
             return parseTcp(v, o.line, error);
         }},
        {nullptr, {QStringLiteral("simulate")}, nullptr, "start qx768-sim on a pseudo-terminal and poll it",
         [](PollOptions &o, const QString &, QString &) {
             o.simulate = true;
             ++o.transports;
             return true;
         }},
        {nullptr, {QStringLiteral("sim")}, "PATH", "the simulator to start (default: beside qx768-poll)",
         text(FIELD(simPath))},
        {nullptr, {QStringLiteral("sim-drop")}, "P", "simulator fault: drop a request (see qx768-sim --help)",
         simProbability("--sim-drop")},
        {nullptr, {QStringLiteral("sim-corrupt")}, "P", "simulator fault: corrupt a reply", simProbability("--sim-corrupt")},
        {nullptr, {QStringLiteral("sim-truncate")}, "P", "simulator fault: truncate a reply",
         simProbability("--sim-truncate")},
        {nullptr, {QStringLiteral("sim-garbage")}, "P", "simulator fault: garbage before a reply",
         simProbability("--sim-garbage")},
        {nullptr, {QStringLiteral("sim-delay")}, "MS", "simulator fault: delay every reply", simNumber("--sim-delay", 60000)},
        {nullptr, {QStringLiteral("sim-seed")}, "N", "seed of the simulator's faults", simNumber("--sim-seed", 2147483647)},
        {nullptr, {QStringLiteral("sim-verbose")}, nullptr, "let the simulator log its traffic to standard error",
         flag(FIELD(simVerbose))},
        {nullptr, {QStringLiteral("o"), QStringLiteral("timeout")}, "MS", "response timeout (default 1000)",
         number("--timeout", FIELD(line.responseTimeoutMs), 1, 600000)},
        {nullptr, {QStringLiteral("char-timeout")}, "MS", "inter-character timeout (default 50)",
         number("--char-timeout", FIELD(line.charTimeoutMs), 1, 60000)},

        {"Driver settings", {QStringLiteral("driver")}, "PATH",
         "driver library (default: libostrel_qx768.so beside qx768-poll)", text(FIELD(driverPath))},
        {nullptr, {QStringLiteral("a"), QStringLiteral("station")}, "N", "PLC station (default 1)",
         number("--station", FIELD(station), 0, 247)},
        {nullptr, {QStringLiteral("retries")}, "N",
         "failed replies in a row before a request is given up (default 3)", number("--retries", FIELD(retries), 0, 100)},
        {nullptr, {QStringLiteral("block")}, "N", "most words or bytes in one frame (default 100, capped at 123)",
         number("--block", FIELD(block), 1, 100000)},
        {nullptr, {QStringLiteral("record-framing")}, nullptr, "use the record framing instead of Modbus RTU requests",
         flag(FIELD(recordFraming))},
        {nullptr, {QStringLiteral("multi-station")}, nullptr, "each variable carries its own station",
         flag(FIELD(multiStation))},
        {nullptr, {QStringLiteral("write-mode")}, "M", "plc (queue writes to the PLC, default) or image",
         [](PollOptions &o, const QString &v, QString &error) {
             // The comparison is exact, unlike that of --parity: "PLC" is refused.
             if (v != QLatin1String("plc") && v != QLatin1String("image")) {
                 error = QStringLiteral("--write-mode: '%1' is not plc or image").arg(v);
                 return false;
             }
             // Assigned for both words, so a later --write-mode plc undoes an earlier image.
             o.imageOnly = v == QLatin1String("image");
             return true;
         }},
        {nullptr, {QStringLiteral("tag")}, "N", "the driver's local tag (default 1)",
         number("--tag", FIELD(tag), -2147483647, 2147483647)},

        {"Variables", {QStringLiteral("tags")}, "FILE", "tag file: name area address count [station] [format]",
         [](PollOptions &o, const QString &v, QString &) {
             // Only noted here; parsePollOptions reads the files once all options have been
             // applied.
             o.tagFiles << v;
             return true;
         }},
        {nullptr, {QStringLiteral("v")}, "A:ADDR:N[@S][:FMT]",
         "one variable (repeatable); addresses are one-based\n"
         "formats: bit, u16, i16, hex, i32[-ORDER], f32[-ORDER],\n"
         "ORDER one of abcd (default), cdab, badc, dcba",
         [](PollOptions &o, const QString &v, QString &error) {
             Variable variable;
             if (!parseVariableOption(v, variable, error))
                 return false;
             o.variables << variable;
             return true;
         }},
        {nullptr, {QStringLiteral("write")}, "A:ADDR[@S]=V[,V...]", "write values before polling (repeatable)",
         [](PollOptions &o, const QString &v, QString &error) {
             WriteOption w;
             if (!parseWriteOption(v, w, error))
                 return false;
             o.writes << w;
             return true;
         }},
        {nullptr, {QStringLiteral("read-once")}, "A:ADDR:N[@S][:FMT]",
         "read once through the once-read queue (repeatable)",
         [](PollOptions &o, const QString &v, QString &error) {
             Variable variable;
             if (!parseVariableOption(v, variable, error)) {
                 // The variable parser is shared with -v and may name that option in its message.
                 // The three characters "-v " are replaced so that the user sees the option
                 // actually typed.
                 if (error.startsWith(QLatin1String("-v ")))
                     error = QStringLiteral("--read-once ") + error.mid(3);
                 return false;
             }
             o.readOnce << variable;
             return true;
         }},

        {"Output", {QStringLiteral("1"), QStringLiteral("once")}, nullptr,
         "one full scan, printed as a plain table, then exit", flag(FIELD(once))},
        {nullptr, {QStringLiteral("l"), QStringLiteral("interval")}, "MS", "pause after each full scan (default 1000)",
         number("--interval", FIELD(intervalMs), 0, 3600000)},
        {nullptr, {QStringLiteral("json")}, nullptr, "one JSON object per scan", flag(FIELD(json))},
        {nullptr, {QStringLiteral("trace")}, nullptr, "every frame sent and received, to standard error",
         flag(FIELD(trace))},
        {nullptr, {QStringLiteral("plan")}, nullptr, "print the blocks of one scan and its time on the wire, then exit",
         flag(FIELD(plan))},
        {nullptr, {QStringLiteral("interactive")}, nullptr,
         "while polling, read writes (A:ADDR[@S]=V[,V...]) from standard input", flag(FIELD(interactive))},
        {nullptr, {QStringLiteral("h"), QStringLiteral("help")}, nullptr, "show this text", flag(FIELD(help))},
    };
    return table;
}

#undef FIELD

// Gives the left column of the help, for example "-b, --baud N".
QString optionSynopsis(const OptionSpec &spec)
{
    QStringList names;
    for (const QString &n : spec.names)
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString s = names.join(QStringLiteral(", "));
    if (spec.valueName != nullptr)
        s += QLatin1Char(' ') + QLatin1String(spec.valueName);
    return s;
}

} // namespace

// For "6:10@2=5,7" the area is 6, the address 10, the station 2 and the values "5" and "7".
// Without @ the station keeps what the caller had in it; checkStations takes a negative one as not
// named. On failure w may be partly filled, so it must not be used.
bool parseWriteOption(const QString &option, WriteOption &w, QString &error)
{
    // area:address[@station]=value[,value...]
    const int eq = option.indexOf(QLatin1Char('='));
    const QStringList head = option.left(eq).split(QLatin1Char(':'));
    // ok2 starts true because the station is optional, while area and address have to be proved
    // good.
    bool ok1 = false, ok2 = true, ok3 = false;
    // Without this shape ok1 stays false and the text is refused below. That covers a missing "=",
    // where eq is -1 and left(eq) yields the whole text.
    if (eq > 0 && head.size() == 2) {
        w.area = head.at(0).toInt(&ok1);
        QString address = head.at(1);
        const int at = address.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            // An @ with nothing after it fails in toInt, so "6:10@=5" is refused rather than
            // treated as having no station.
            w.station = address.mid(at + 1).toInt(&ok2);
            ok2 = ok2 && w.station >= 0 && w.station <= 247;
            address = address.left(at);
        }
        w.address = address.toInt(&ok3);
    }
    // The values stay text here; only an entirely empty list is refused below.
    w.values = option.mid(eq + 1).split(QLatin1Char(','));
    // The ok flags come first so that the area and address are compared only once they have been
    // parsed.
    if (!ok1 || !ok2 || !ok3 || w.area < 0 || w.area > 9 || w.address < 1 || option.mid(eq + 1).isEmpty()) {
        error = QStringLiteral("--write %1: expected area:address[@station]=value[,value...]").arg(option);
        return false;
    }
    return true;
}

namespace {

QString stationText(int station)
{
    return QStringLiteral("@%1").arg(station);
}

} // namespace

// Must run when -a is final and the variables from tag files are in the list. It refuses reads
// from station 0 and may turn on multiStation, leaving a note that says why. Writes to station 0
// pass, but with -a 1 a write to @0 counts as naming another station and turns the mode on.
bool checkStations(PollOptions &o, QString &error)
{
    // Reads need a reply, which no station sends to the broadcast address.
    for (const QList<Variable> *list : {&o.variables, &o.readOnce})
        for (const Variable &v : *list)
            if ((v.station < 0 ? o.station : v.station) == 0) {
                error = QStringLiteral("%1 (area %2, address %3) reads station 0: that is the broadcast address, "
                                       "to which no station replies; name a station from 1 to 247")
                            .arg(v.name.isEmpty() ? QStringLiteral("read-once") : v.name)
                            .arg(v.area)
                            .arg(v.address);
                return false;
            }
    // The mode was already asked for, so there is nothing to switch on and no note to give.
    if (o.multiStation)
        return true;
    // A station other than -a is honoured: the driver then carries a station
    // in every request.
    QString other;
    // Only the first station that differs is kept, as the note names one example. Variables are
    // searched before read-once entries, and both before writes.
    for (const QList<Variable> *list : {&o.variables, &o.readOnce})
        for (const Variable &v : *list)
            if (v.station >= 0 && v.station != o.station && other.isEmpty())
                other = v.name.isEmpty() ? stationText(v.station) : v.name + stationText(v.station);
    for (const WriteOption &w : o.writes)
        if (w.station >= 0 && w.station != o.station && other.isEmpty())
            other = QStringLiteral("%1:%2%3").arg(w.area).arg(w.address).arg(stationText(w.station));
    if (!other.isEmpty()) {
        o.multiStation = true;
        o.notes << QStringLiteral("%1 names a station other than -a %2: using the several-stations mode "
                                  "(--multi-station)")
                       .arg(other)
                       .arg(o.station);
    }
    return true;
}

// Walks the option table for the first part, so the list of options follows it by itself; the
// explanations after the list are fixed text.
QString pollUsage()
{
    QString out = QStringLiteral("Usage: qx768-poll [options]\n"
                                 "Loads the QX768 driver as an HMI runtime does and polls a PLC through it.\n");
    // Help starts in this column. A synopsis of up to 24 characters is padded to it; a longer one,
    // such as that of --write with 29, keeps its line and the help begins on the next.
    constexpr int kColumn = 25;
    for (const OptionSpec &spec : optionTable()) {
        if (spec.section != nullptr)
            out += QStringLiteral("\n%1:\n").arg(QLatin1String(spec.section));
        QString synopsis = QStringLiteral("  ") + optionSynopsis(spec);
        synopsis = synopsis.size() < kColumn ? synopsis.leftJustified(kColumn) : synopsis + QStringLiteral("\n") +
                                                                                     QString(kColumn, QLatin1Char(' '));
        // The help is read as Latin-1, so characters outside that set would come out garbled. Each
        // further line of it is indented to the same column.
        const QStringList lines = QString::fromLatin1(spec.help).split(QLatin1Char('\n'));
        out += synopsis + lines.first() + QLatin1Char('\n');
        for (int i = 1; i < lines.size(); ++i)
            out += QString(kColumn, QLatin1Char(' ')) + lines.at(i) + QLatin1Char('\n');
    }
    out += QStringLiteral("\nAreas (A): one-based addresses up to the size; the Modbus address is shown as\n"
                          "table:reference (mbpoll -t and -r), element 1 of area 6 being 4:20001:\n");
    out += areaTableText();
    out += QStringLiteral(
        "\n"
        "Stations (@S): a variable or write without one goes to -a; one that names\n"
        "another station turns on the several-stations mode. Station 0 is the\n"
        "broadcast address: writes to it are sent with no reply to wait for, reads refused.\n"
        "\n"
        "Status of a value: good, timeout, exception N (its name), CRC error, wrong\n"
        "length, bad reply (right checksum but another station, function or count),\n"
        "never read, line down; a value that is not good shows since when it is stale.\n"
        "\n"
        "Result codes in --trace (the driver's): 0 the frame goes out again; 1 good\n"
        "(100 for another tag); given up after the retries: 11+k bad reply, 41+k no\n"
        "reply, 71+k wrong length (111+k, 141+k, 171+k for another tag), k the\n"
        "request's source kind 0..11: 0 cyclic read, 1 write, 2 read-once.\n"
        "\n"
        "Exit status: 0 success, 1 the PLC never answered, 2 bad options (also a write\n"
        "that cannot be made), 3 tag file unreadable or bad, 4 line cannot be opened or\n"
        "reached, 5 driver cannot be loaded, 6 a write did not reach the PLC, or with\n"
        "--once a value or read-once was not good.\n");
    return out;
}

// On false, error holds the message, status the exit code, and o may be partly filled. On true,
// status means nothing: it still holds the value set at the start.
bool parsePollOptions(const QStringList &arguments, PollOptions &o, QString &error, int &status)
{
    status = ExitBadOptions;
    QCommandLineParser parser;
    // Letters behind one dash are short options run together, so -1h means -1 and -h, and -b9600
    // gives 9600 to -b. Long names need two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    std::vector<QCommandLineOption> options;
    for (const OptionSpec &spec : optionTable()) {
        // Kept in table order, because the loop that applies the values pairs options[i] with row
        // i.
        options.emplace_back(spec.names, QString());
        // Naming a value is what makes Qt expect one; without a name the option is a flag.
        if (spec.valueName != nullptr)
            options.back().setValueName(QLatin1String(spec.valueName));
        parser.addOption(options.back());
    }
    // parse reports a failure, where process would print it and end the program; here the caller
    // decides.
    if (!parser.parse(arguments)) {
        // Unknown options are reported first, with the dashes their length calls for. For a
        // missing value, Qt's wording is cut after its 20-character opening and stripped of quotes
        // and dots, so it reads "--baud needs a value". Any other text is passed on unchanged.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            error = QStringLiteral("unknown option '%1%2'")
                        .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), unknown.first());
        else if (parser.errorText().startsWith(QLatin1String("Missing value after ")))
            error = QStringLiteral("%1 needs a value").arg(parser.errorText().mid(20).remove(QLatin1Char('\'')).remove(QLatin1Char('.')));
        else
            error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return false;
    }
    // Values are applied in table order, not in the order typed; only repeated uses of one option
    // keep their typed order.
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec &spec = optionTable().at(i);
        // values() is empty for a flag even when it is set, so isSet supplies a single empty value
        // instead. A flag given twice is therefore applied once.
        const QStringList values =
            spec.valueName != nullptr ? parser.values(options[i])
                                      : (parser.isSet(options[i]) ? QStringList{QString()} : QStringList());
        for (const QString &value : values)
            if (!spec.apply(o, value, error))
                return false;
    }
    if (o.transports > 1) {
        error = QStringLiteral("choose one line: --device, --tcp or --simulate");
        return false;
    }
    // Having no line is no error: the simulator is chosen and the note tells the user so.
    if (o.transports == 0) {
        o.simulate = true;
        o.notes << QStringLiteral("no line given (--device or --tcp): polling the built-in simulator (--simulate)");
    }
    // Tested after the choice of line, so --rs485 with --tcp or the simulator ends here.
    if (o.line.rs485 && o.line.device.isEmpty()) {
        error = QStringLiteral("--rs485 needs --device");
        return false;
    }
    QList<Variable> fromFiles;
    for (const QString &file : o.tagFiles) {
        if (!readTagFile(file, fromFiles, error)) {
            // Reading a tag file is the one failure in this function with its own exit code; the
            // others keep ExitBadOptions.
            status = ExitTagFile;
            return false;
        }
    }
    // Variables from files come before those given with -v, wherever the options stood on the
    // command line.
    o.variables = fromFiles + o.variables;
    return checkStations(o, error);
}
