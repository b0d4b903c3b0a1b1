#include "options.h"

namespace {

struct Args {
    explicit Args(const QStringList &l) : list(l) {}
    const QStringList &list;
    int i = 1;
    QString error;

    bool value(const QString &option, QString &out)
    {
        if (i + 1 >= list.size()) {
            error = QStringLiteral("%1 needs a value").arg(option);
            return false;
        }
        out = list.at(++i);
        return true;
    }
    bool number(const QString &option, int low, int high, int &out)
    {
        QString text;
        if (!value(option, text))
            return false;
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok || v < low || v > high) {
            error = QStringLiteral("%1: '%2' is not a number from %3 to %4").arg(option, text).arg(low).arg(high);
            return false;
        }
        out = v;
        return true;
    }
    bool probability(const QString &option, QString &out)
    {
        if (!value(option, out))
            return false;
        bool ok = false;
        const double p = out.toDouble(&ok);
        if (!ok || p < 0 || p > 1) {
            error = QStringLiteral("%1: '%2' is not a probability from 0 to 1").arg(option, out);
            return false;
        }
        return true;
    }
};

} // namespace

bool parseWriteOption(const QString &option, WriteOption &w, QString &error)
{
    // area:address[@station]=value[,value...]
    const int eq = option.indexOf(QLatin1Char('='));
    const QStringList head = option.left(eq).split(QLatin1Char(':'));
    bool ok1 = false, ok2 = true, ok3 = false;
    if (eq > 0 && head.size() == 2) {
        w.area = head.at(0).toInt(&ok1);
        QString address = head.at(1);
        const int at = address.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            w.station = address.mid(at + 1).toInt(&ok2);
            ok2 = ok2 && w.station >= 0 && w.station <= 247;
            address = address.left(at);
        }
        w.address = address.toInt(&ok3);
    }
    w.values = option.mid(eq + 1).split(QLatin1Char(','));
    if (!ok1 || !ok2 || !ok3 || w.area < 0 || w.area > 9 || w.address < 1 || option.mid(eq + 1).isEmpty()) {
        error = QStringLiteral("--write %1: expected area:address[@station]=value[,value...]").arg(option);
        return false;
    }
    return true;
}

namespace {

bool parseParity(const QString &text, char &parity)
{
    const QString t = text.toLower();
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

} // namespace

QString pollUsage()
{
    return QStringLiteral(
        "Usage: qx768-poll [options]\n"
        "Loads the QX768 driver as an HMI runtime does and polls a PLC through it.\n"
        "\n"
        "Line (the built-in simulator when none is given):\n"
        "  --device PATH          serial port\n"
        "  -b, --baud N           baud rate (default 19200)\n"
        "  -P, --parity P         none, even or odd (default even)\n"
        "  -d, --data-bits N      7 or 8 (default 8)\n"
        "  -s, --stop-bits N      1 or 2 (default 1)\n"
        "  --rs485                switch the port into the kernel's RS-485 mode\n"
        "  --rts-before MS        RS-485: RTS delay before sending (default 0)\n"
        "  --rts-after MS         RS-485: RTS delay after sending (default 0)\n"
        "  --echo                 discard the local echo of each sent frame (two-wire lines)\n"
        "  --tcp HOST:PORT        RTU frames over TCP (a serial device server)\n"
        "  --simulate             start qx768-sim on a pseudo-terminal and poll it\n"
        "  --sim PATH             the simulator to start (default: beside qx768-poll)\n"
        "  --sim-drop P, --sim-corrupt P, --sim-truncate P, --sim-garbage P,\n"
        "  --sim-delay MS, --sim-seed N   faults of the simulator (see qx768-sim --help)\n"
        "  --sim-verbose          let the simulator log its traffic to standard error\n"
        "  -o, --timeout MS       response timeout (default 1000)\n"
        "  --char-timeout MS      inter-character timeout (default 50)\n"
        "\n"
        "Driver settings:\n"
        "  --driver PATH          driver library (default: libostrel_qx768.so beside qx768-poll)\n"
        "  -a, --station N        PLC station (default 1)\n"
        "  --retries N            failed replies in a row before a request is given up (default 3)\n"
        "  --block N              most words or bytes in one frame (default 100, capped at 123)\n"
        "  --record-framing       use the record framing instead of Modbus RTU requests\n"
        "  --multi-station        each variable carries its own station\n"
        "  --write-mode M         plc (queue writes to the PLC, default) or image\n"
        "  --tag N                the driver's local tag (default 1)\n"
        "\n"
        "Variables:\n"
        "  --tags FILE            tag file: name area address count [station] [format]\n"
        "  -v A:ADDR:N[@S][:FMT]  one variable (repeatable); addresses are one-based\n"
        "                         formats: bit, u16, i16, hex, i32[-ORDER], f32[-ORDER],\n"
        "                         ORDER one of abcd (default), cdab, badc, dcba\n"
        "  --write A:ADDR[@S]=V[,V...]  write values before polling (repeatable)\n"
        "  --read-once A:ADDR:N[@S][:FMT]  read once through the once-read queue (repeatable)\n"
        "\n"
        "Output:\n"
        "  -1, --once             one full scan, printed as a plain table, then exit\n"
        "  -l, --interval MS      pause after each full scan (default 1000)\n"
        "  --json                 one JSON object per scan\n"
        "  --trace                every frame sent and received, to standard error\n"
        "  --plan                 print the blocks of one scan and its time on the wire, then exit\n"
        "  --interactive          while polling, read writes (A:ADDR[@S]=V[,V...]) from standard input\n"
        "  -h, --help             show this text\n"
        "\n"
        "Exit status: 0 success, 1 the PLC never answered, 2 bad options, 3 tag file\n"
        "unreadable or bad, 4 line cannot be opened or reached, 5 driver cannot be loaded.\n");
}

bool parsePollOptions(const QStringList &arguments, PollOptions &o, QString &error, int &status)
{
    Args a(arguments);
    status = ExitBadOptions;
    QString text;
    bool ok = true;
    int transports = 0;
    for (; a.i < arguments.size() && ok; ++a.i) {
        const QString opt = arguments.at(a.i);
        if (opt == QLatin1String("-h") || opt == QLatin1String("--help")) {
            o.help = true;
        } else if (opt == QLatin1String("--device")) {
            ok = a.value(opt, o.line.device);
            ++transports;
        } else if (opt == QLatin1String("--tcp")) {
            ok = a.value(opt, text);
            const int colon = text.lastIndexOf(QLatin1Char(':'));
            bool portOk = false;
            const int port = text.mid(colon + 1).toInt(&portOk);
            if (ok && (colon <= 0 || !portOk || port < 1 || port > 65535)) {
                a.error = QStringLiteral("--tcp %1: expected HOST:PORT").arg(text);
                ok = false;
            }
            o.line.tcpHost = text.left(colon);
            o.line.tcpPort = static_cast<quint16>(port);
            ++transports;
        } else if (opt == QLatin1String("--simulate")) {
            o.simulate = true;
            ++transports;
        } else if (opt == QLatin1String("-b") || opt == QLatin1String("--baud")) {
            ok = a.number(opt, 300, 4000000, o.line.baud);
        } else if (opt == QLatin1String("-P") || opt == QLatin1String("--parity")) {
            ok = a.value(opt, text);
            if (ok && !parseParity(text, o.line.parity)) {
                a.error = QStringLiteral("%1: '%2' is not none, even or odd").arg(opt, text);
                ok = false;
            }
        } else if (opt == QLatin1String("-d") || opt == QLatin1String("--data-bits")) {
            ok = a.number(opt, 7, 8, o.line.dataBits);
        } else if (opt == QLatin1String("-s") || opt == QLatin1String("--stop-bits")) {
            ok = a.number(opt, 1, 2, o.line.stopBits);
        } else if (opt == QLatin1String("--rs485")) {
            o.line.rs485 = true;
        } else if (opt == QLatin1String("--rts-before")) {
            ok = a.number(opt, 0, 1000, o.line.rtsBeforeMs);
        } else if (opt == QLatin1String("--rts-after")) {
            ok = a.number(opt, 0, 1000, o.line.rtsAfterMs);
        } else if (opt == QLatin1String("--echo")) {
            o.line.echo = true;
        } else if (opt == QLatin1String("-o") || opt == QLatin1String("--timeout")) {
            ok = a.number(opt, 1, 600000, o.line.responseTimeoutMs);
        } else if (opt == QLatin1String("--char-timeout")) {
            ok = a.number(opt, 1, 60000, o.line.charTimeoutMs);
        } else if (opt == QLatin1String("--sim")) {
            ok = a.value(opt, o.simPath);
        } else if (opt == QLatin1String("--sim-drop") || opt == QLatin1String("--sim-corrupt") ||
                   opt == QLatin1String("--sim-truncate") || opt == QLatin1String("--sim-garbage")) {
            ok = a.probability(opt, text);
            o.simArguments << QStringLiteral("--") + opt.mid(6) << text;
        } else if (opt == QLatin1String("--sim-delay") || opt == QLatin1String("--sim-seed")) {
            int v = 0;
            ok = a.number(opt, 0, opt == QLatin1String("--sim-delay") ? 60000 : 2147483647, v);
            o.simArguments << QStringLiteral("--") + opt.mid(6) << QString::number(v);
        } else if (opt == QLatin1String("--sim-verbose")) {
            o.simVerbose = true;
        } else if (opt == QLatin1String("--driver")) {
            ok = a.value(opt, o.driverPath);
        } else if (opt == QLatin1String("-a") || opt == QLatin1String("--station")) {
            ok = a.number(opt, 0, 247, o.station);
        } else if (opt == QLatin1String("--retries")) {
            ok = a.number(opt, 0, 100, o.retries);
        } else if (opt == QLatin1String("--block")) {
            ok = a.number(opt, 1, 100000, o.block);
        } else if (opt == QLatin1String("--record-framing")) {
            o.recordFraming = true;
        } else if (opt == QLatin1String("--multi-station")) {
            o.multiStation = true;
        } else if (opt == QLatin1String("--write-mode")) {
            ok = a.value(opt, text);
            if (ok && text != QLatin1String("plc") && text != QLatin1String("image")) {
                a.error = QStringLiteral("--write-mode: '%1' is not plc or image").arg(text);
                ok = false;
            }
            o.imageOnly = text == QLatin1String("image");
        } else if (opt == QLatin1String("--tag")) {
            ok = a.number(opt, -2147483647, 2147483647, o.tag);
        } else if (opt == QLatin1String("--tags")) {
            ok = a.value(opt, text);
            o.tagFiles << text;
        } else if (opt == QLatin1String("-v")) {
            Variable v;
            ok = a.value(opt, text) && parseVariableOption(text, v, a.error);
            o.variables << v;
        } else if (opt == QLatin1String("--write")) {
            WriteOption w;
            ok = a.value(opt, text) && parseWriteOption(text, w, a.error);
            o.writes << w;
        } else if (opt == QLatin1String("--read-once")) {
            Variable v;
            ok = a.value(opt, text) && parseVariableOption(text, v, a.error);
            if (!ok && a.error.startsWith(QLatin1String("-v ")))
                a.error = QStringLiteral("--read-once ") + a.error.mid(3);
            o.readOnce << v;
        } else if (opt == QLatin1String("-1") || opt == QLatin1String("--once")) {
            o.once = true;
        } else if (opt == QLatin1String("-l") || opt == QLatin1String("--interval")) {
            ok = a.number(opt, 0, 3600000, o.intervalMs);
        } else if (opt == QLatin1String("--json")) {
            o.json = true;
        } else if (opt == QLatin1String("--trace")) {
            o.trace = true;
        } else if (opt == QLatin1String("--interactive")) {
            o.interactive = true;
        } else if (opt == QLatin1String("--plan")) {
            o.plan = true;
        } else {
            a.error = QStringLiteral("unknown option '%1'").arg(opt);
            ok = false;
        }
    }
    if (!ok) {
        error = a.error;
        return false;
    }
    if (transports > 1) {
        error = QStringLiteral("choose one line: --device, --tcp or --simulate");
        return false;
    }
    if (transports == 0)
        o.simulate = true;
    if (o.line.rs485 && o.line.device.isEmpty()) {
        error = QStringLiteral("--rs485 needs --device");
        return false;
    }
    QList<Variable> fromFiles;
    for (const QString &file : o.tagFiles) {
        if (!readTagFile(file, fromFiles, error)) {
            status = ExitTagFile;
            return false;
        }
    }
    o.variables = fromFiles + o.variables;
    return true;
}
