#include "present/discovery_view.h"

#include "address/modbus_address.h"
#include "protocol/functions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace host {

namespace {

ModbusTable tableOf(int function)
{
    switch (function) {
    case qx768::kFunctionReadCoils: return ModbusTable::Coils;
    case qx768::kFunctionReadDiscreteInputs: return ModbusTable::DiscreteInputs;
    case qx768::kFunctionReadInputRegisters: return ModbusTable::InputRegisters;
    default: return ModbusTable::HoldingRegisters;
    }
}

bool bitFunction(int function)
{
    return function == qx768::kFunctionReadCoils || function == qx768::kFunctionReadDiscreteInputs;
}

// The values of a read as numbers: bits 0 or 1, words unsigned.
QList<int> numbers(int function, const QByteArray &values)
{
    QList<int> out;
    if (bitFunction(function)) {
        for (char b : values)
            out << b;
    } else {
        for (int k = 0; k + 1 < values.size(); k += 2)
            out << (static_cast<quint8>(values.at(k)) | static_cast<quint8>(values.at(k + 1)) << 8);
    }
    return out;
}

QString numbersText(const QList<int> &numbers)
{
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return parts.join(QLatin1Char(' '));
}

QJsonArray numbersJson(const QList<int> &numbers)
{
    QJsonArray a;
    for (int n : numbers)
        a.append(n);
    return a;
}

// status, and the exception's code and name, as --json gives a value's.
void putVerdict(QJsonObject &o, const Verdict &v)
{
    o.insert(QStringLiteral("status"), outcomeKey(v.outcome));
    if (v.outcome == Outcome::Exception) {
        o.insert(QStringLiteral("exception"), v.exceptionCode);
        o.insert(QStringLiteral("exception_name"), exceptionName(v.exceptionCode));
    } else if (v.outcome != Outcome::Good && v.outcome != Outcome::Timeout) {
        o.insert(QStringLiteral("detail"), verdictText(v));
    }
}

QByteArray jsonLine(const char *key, const QJsonValue &value)
{
    QJsonObject top;
    top.insert(QLatin1String(key), value);
    return QJsonDocument(top).toJson(QJsonDocument::Compact) + '\n';
}

QString seconds(qint64 ms)
{
    return QString::number(ms / 1000.0, 'f', 2);
}

// 1-4,7,9-12
QString stationRanges(const QList<int> &stations)
{
    QStringList parts;
    for (int i = 0; i < stations.size();) {
        int j = i;
        while (j + 1 < stations.size() && stations.at(j + 1) == stations.at(j) + 1)
            ++j;
        parts << (i == j ? QString::number(stations.at(i))
                         : QStringLiteral("%1-%2").arg(stations.at(i)).arg(stations.at(j)));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

QString answerText(const Verdict &v, int function, const QByteArray &values)
{
    if (v.outcome == Outcome::Good)
        return numbersText(numbers(function, values));
    return verdictText(v);
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString framingName(const Framing &f)
{
    return QStringLiteral("8%1%2").arg(QLatin1Char(f.parity)).arg(f.stopBits);
}

QString rangeText(const ModbusRead &read, int first, int last, bool zeroBased)
{
    ModbusRead r = read;
    r.address = first;
    r.count = last - first + 1;
    return QStringLiteral("%1-%2 (%3)").arg(first).arg(last).arg(readName(r, zeroBased));
}

} // namespace

QString functionName(int function)
{
    switch (function) {
    case 1: return QStringLiteral("read coils");
    case 2: return QStringLiteral("read discrete inputs");
    case 3: return QStringLiteral("read holding registers");
    case 4: return QStringLiteral("read input registers");
    case 5: return QStringLiteral("write single coil");
    case 6: return QStringLiteral("write single register");
    case 15: return QStringLiteral("write multiple coils");
    case 16: return QStringLiteral("write multiple registers");
    case 17: return QStringLiteral("report server id");
    case 22: return QStringLiteral("mask write register");
    case 23: return QStringLiteral("read/write multiple registers");
    case 43: return QStringLiteral("read device identification");
    default: return QStringLiteral("function %1").arg(function);
    }
}

QString readName(const ModbusRead &read, bool zeroBased)
{
    const int first = read.address + (zeroBased ? 0 : 1);
    const QString table = tableName(tableOf(read.function));
    return read.count <= 1 ? QStringLiteral("%1:%2").arg(table).arg(first)
                           : QStringLiteral("%1:%2-%3").arg(table).arg(first).arg(first + read.count - 1);
}

QString scanReportText(const ScanReport &report, bool zeroBased)
{
    QString out = QStringLiteral("Stations %1-%2, one read of %3 each, timeout %4 ms:\n")
                      .arg(report.first)
                      .arg(report.last)
                      .arg(readName(report.read, zeroBased))
                      .arg(report.timeoutMs);
    QList<int> silent;
    int answered = 0;
    bool header = false;
    for (const ScanRow &row : report.rows) {
        if (!stationAnswered(row.verdict)) {
            silent << row.station;
            continue;
        }
        if (!header) {
            out += QStringLiteral("station  answer\n");
            header = true;
        }
        ++answered;
        out += QStringLiteral("%1  %2\n")
                   .arg(row.station, 7)
                   .arg(answerText(row.verdict, report.read.function, row.values));
    }
    if (!silent.isEmpty())
        out += QStringLiteral("no reply: %1\n").arg(stationRanges(silent));
    out += QStringLiteral("%1 of %2 stations answered in %3 s\n")
               .arg(answered)
               .arg(report.rows.size())
               .arg(seconds(report.elapsedMs));
    return out;
}

QByteArray scanReportJson(const ScanReport &report)
{
    QJsonObject o;
    o.insert(QStringLiteral("first"), report.first);
    o.insert(QStringLiteral("last"), report.last);
    o.insert(QStringLiteral("read"), readName(report.read, false));
    o.insert(QStringLiteral("function"), report.read.function);
    o.insert(QStringLiteral("address"), report.read.address);
    o.insert(QStringLiteral("count"), report.read.count);
    o.insert(QStringLiteral("timeout_ms"), report.timeoutMs);
    o.insert(QStringLiteral("seconds"), report.elapsedMs / 1000.0);
    QJsonArray rows;
    for (const ScanRow &row : report.rows) {
        QJsonObject r;
        r.insert(QStringLiteral("station"), row.station);
        putVerdict(r, row.verdict);
        if (row.verdict.outcome == Outcome::Good)
            r.insert(QStringLiteral("values"), numbersJson(numbers(report.read.function, row.values)));
        rows.append(r);
    }
    o.insert(QStringLiteral("stations"), rows);
    return jsonLine("scan", o);
}

QString serialReportText(const SerialReport &report, bool zeroBased)
{
    QString out = QStringLiteral("Station %1 on %2, one read of %3 at each setting:\n")
                      .arg(report.read.station)
                      .arg(report.device, readName(report.read, zeroBased));
    out += QStringLiteral("%1").arg(QStringLiteral("baud"), 8);
    for (const Framing &f : serialFramings())
        out += QStringLiteral("  %1").arg(framingName(f), -8);
    out += QLatin1Char('\n');
    QStringList found;
    for (int baud : serialBauds()) {
        out += QStringLiteral("%1").arg(baud, 8);
        for (const SerialTrial &t : report.trials) {
            if (t.baud != baud)
                continue;
            const bool yes = stationAnswered(t.verdict);
            const QString cell = t.verdict.outcome == Outcome::Good        ? QStringLiteral("good")
                                 : t.verdict.outcome == Outcome::Exception ? QStringLiteral("exc %1").arg(t.verdict.exceptionCode)
                                 : t.verdict.outcome == Outcome::Timeout   ? QStringLiteral("-")
                                 : t.verdict.outcome == Outcome::LineDown  ? QStringLiteral("n/a")
                                                                           : QStringLiteral("bad");
            out += QStringLiteral("  %1").arg(cell, -8);
            if (yes)
                found << QStringLiteral("%1 %2 (%3)").arg(baud).arg(framingName(t.framing),
                                                             answerText(t.verdict, report.read.function, t.values));
        }
        out += QLatin1Char('\n');
    }
    out += found.isEmpty() ? QStringLiteral("no setting answered") : QStringLiteral("answered at: ") + found.join(QStringLiteral(", "));
    out += QStringLiteral("\n%1 settings tried in %2 s\n").arg(report.trials.size()).arg(seconds(report.elapsedMs));
    return out;
}

QByteArray serialReportJson(const SerialReport &report)
{
    QJsonObject o;
    o.insert(QStringLiteral("device"), report.device);
    o.insert(QStringLiteral("station"), report.read.station);
    o.insert(QStringLiteral("read"), readName(report.read, false));
    o.insert(QStringLiteral("seconds"), report.elapsedMs / 1000.0);
    QJsonArray trials;
    QJsonArray answered;
    for (const SerialTrial &t : report.trials) {
        QJsonObject r;
        r.insert(QStringLiteral("baud"), t.baud);
        r.insert(QStringLiteral("parity"), QString(QLatin1Char(t.framing.parity)));
        r.insert(QStringLiteral("stop_bits"), t.framing.stopBits);
        putVerdict(r, t.verdict);
        if (t.verdict.outcome == Outcome::Good)
            r.insert(QStringLiteral("values"), numbersJson(numbers(report.read.function, t.values)));
        if (stationAnswered(t.verdict))
            answered.append(r);
        trials.append(r);
    }
    o.insert(QStringLiteral("settings"), trials);
    o.insert(QStringLiteral("answered"), answered);
    return jsonLine("scan_serial", o);
}

QString reportIdText(const QList<ReportIdResult> &results)
{
    QString out;
    for (const ReportIdResult &r : results) {
        out += QStringLiteral("Station %1, report server id:").arg(r.station);
        if (r.verdict.outcome != Outcome::Good) {
            out += QLatin1Char(' ') + verdictText(r.verdict) + QLatin1Char('\n');
            continue;
        }
        out += QLatin1Char('\n');
        const int run = r.id.runIndicator();
        out += QStringLiteral("  server id       %1 (0x%2)\n").arg(r.id.id()).arg(r.id.id(), 2, 16, QLatin1Char('0'));
        out += QStringLiteral("  run indicator   %1\n")
                   .arg(run == 0xFF ? QStringLiteral("on (FF)")
                        : run == 0  ? QStringLiteral("off (00)")
                        : run < 0   ? QStringLiteral("(none)")
                                    : QStringLiteral("%1 (neither 00 off nor FF on)").arg(run, 2, 16, QLatin1Char('0')));
        out += QStringLiteral("  additional      %1\n").arg(printableText(r.id.additional()));
        out += QStringLiteral("  data (hex)      %1\n").arg(hexText(r.id.data));
    }
    return out;
}

QByteArray reportIdJson(const QList<ReportIdResult> &results)
{
    QJsonArray list;
    for (const ReportIdResult &r : results) {
        QJsonObject o;
        o.insert(QStringLiteral("station"), r.station);
        putVerdict(o, r.verdict);
        if (r.verdict.outcome == Outcome::Good) {
            o.insert(QStringLiteral("server_id"), r.id.id());
            if (r.id.runIndicator() >= 0) {
                o.insert(QStringLiteral("run_indicator"), r.id.runIndicator());
                o.insert(QStringLiteral("running"), r.id.runIndicator() == 0xFF);
            }
            o.insert(QStringLiteral("additional_text"), printableText(r.id.additional()));
            o.insert(QStringLiteral("additional_hex"), QString::fromLatin1(r.id.additional().toHex()));
            o.insert(QStringLiteral("data_hex"), QString::fromLatin1(r.id.data.toHex()));
        }
        list.append(o);
    }
    return jsonLine("report_id", list);
}

QString identifyText(const QList<IdentifyResult> &results)
{
    QString out;
    for (const IdentifyResult &r : results) {
        out += QStringLiteral("Station %1, device identification").arg(r.station);
        if (r.objects.isEmpty()) {
            out += QStringLiteral(": %1\n").arg(verdictText(r.verdict));
            continue;
        }
        out += QStringLiteral(" (conformity level %1, %2 request%3):\n")
                   .arg(r.conformity, 2, 16, QLatin1Char('0'))
                   .arg(r.requests)
                   .arg(r.requests == 1 ? QString() : QStringLiteral("s"));
        for (const auto &o : r.objects) {
            const QString name = deviceObjectName(o.first);
            out += QStringLiteral("  %1  %2  %3\n")
                       .arg(QStringLiteral("0x%1").arg(o.first, 2, 16, QLatin1Char('0')))
                       .arg(name.isEmpty() ? QStringLiteral("object") : name, -16)
                       .arg(printableText(o.second));
        }
        if (r.verdict.outcome != Outcome::Good)
            out += QStringLiteral("  then: %1\n").arg(verdictText(r.verdict));
        if (r.cut)
            out += QStringLiteral("  stopped after %1 requests: the device kept saying more follows\n").arg(r.requests);
    }
    return out;
}

QByteArray identifyJson(const QList<IdentifyResult> &results)
{
    QJsonArray list;
    for (const IdentifyResult &r : results) {
        QJsonObject o;
        o.insert(QStringLiteral("station"), r.station);
        putVerdict(o, r.verdict);
        o.insert(QStringLiteral("requests"), r.requests);
        if (!r.objects.isEmpty()) {
            o.insert(QStringLiteral("conformity"), r.conformity);
            QJsonArray objects;
            for (const auto &obj : r.objects) {
                QJsonObject j;
                j.insert(QStringLiteral("id"), obj.first);
                const QString name = deviceObjectName(obj.first);
                if (!name.isEmpty())
                    j.insert(QStringLiteral("name"), name);
                j.insert(QStringLiteral("text"), printableText(obj.second));
                j.insert(QStringLiteral("hex"), QString::fromLatin1(obj.second.toHex()));
                objects.append(j);
            }
            o.insert(QStringLiteral("objects"), objects);
        }
        if (r.cut)
            o.insert(QStringLiteral("cut"), true);
        list.append(o);
    }
    return jsonLine("identify", list);
}

QString probeText(const QList<ProbeReport> &reports, bool zeroBased)
{
    QString out;
    for (const ProbeReport &p : reports) {
        out += QStringLiteral("Station %1: %2 requests (ranges by doubling steps and bisection on single reads, at "
                              "most %3 for each end; a range is taken to have no holes)%4:\n")
                   .arg(p.station)
                   .arg(p.requests)
                   .arg(kReadsPerRangeEnd)
                   .arg(p.writes ? QStringLiteral(", writes by writing back values just read")
                                 : QStringLiteral(", nothing written"));
        for (const ProbeRow &row : p.rows) {
            QString answer;
            switch (row.answer) {
            case ProbeRow::Yes:
                answer = row.verdict.outcome == Outcome::Exception
                             ? QStringLiteral("yes (%1 at the first address)").arg(verdictText(row.verdict))
                             : QStringLiteral("yes");
                break;
            case ProbeRow::No: answer = QStringLiteral("no (exception 1, illegal function)"); break;
            case ProbeRow::NoReply: answer = QStringLiteral("no reply"); break;
            case ProbeRow::Bad: answer = verdictText(row.verdict); break;
            case ProbeRow::NotProbed: answer = QStringLiteral("not probed"); break;
            }
            QStringList ranges;
            for (const auto &r : row.ranges)
                ranges << rangeText(ModbusRead{p.station, row.function, 0, 1}, r.first, r.second, zeroBased);
            if (!ranges.isEmpty())
                answer += QStringLiteral(": addresses ") + ranges.join(QStringLiteral(", "));
            if (!row.note.isEmpty())
                answer += QStringLiteral(" (%1)").arg(row.note);
            out += QStringLiteral("  %1 %2  %3\n").arg(row.function, 2).arg(functionName(row.function), -29).arg(answer);
        }
    }
    return out;
}

QByteArray probeJson(const QList<ProbeReport> &reports)
{
    QJsonArray list;
    for (const ProbeReport &p : reports) {
        QJsonObject o;
        o.insert(QStringLiteral("station"), p.station);
        o.insert(QStringLiteral("requests"), p.requests);
        o.insert(QStringLiteral("writes"), p.writes);
        QJsonArray functions;
        for (const ProbeRow &row : p.rows) {
            static const char *const answers[] = {"yes", "no", "no_reply", "bad_reply", "not_probed"};
            QJsonObject f;
            f.insert(QStringLiteral("function"), row.function);
            f.insert(QStringLiteral("name"), functionName(row.function));
            f.insert(QStringLiteral("answer"), QLatin1String(answers[row.answer]));
            if (row.answer != ProbeRow::NotProbed)
                putVerdict(f, row.verdict);
            if (row.function >= 1 && row.function <= 4 && row.answer == ProbeRow::Yes) {
                QJsonArray ranges;
                for (const auto &r : row.ranges)
                    ranges.append(QJsonObject{{QStringLiteral("first"), r.first}, {QStringLiteral("last"), r.second}});
                f.insert(QStringLiteral("ranges"), ranges);
            }
            if (!row.note.isEmpty())
                f.insert(QStringLiteral("note"), row.note);
            functions.append(f);
        }
        o.insert(QStringLiteral("functions"), functions);
        list.append(o);
    }
    return jsonLine("probe", list);
}

} // namespace host
