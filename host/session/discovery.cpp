#include "session/discovery.h"

#include "address/areas.h"
#include "address/modbus_address.h"
#include "line/rtu_bytes.h"
#include "session/host_writes.h"
#include "protocol/functions.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

constexpr int kLastAddress = 0xFFFF;
// A device that says "more follows" for ever is asked no more than this.
constexpr int kMostIdentificationRequests = 32;
constexpr int kFirstExtendedObject = 0x80;
constexpr int kExtendedConformity = 3;

bool isBitFunction(int function)
{
    return function == qx768::kFunctionReadCoils || function == qx768::kFunctionReadDiscreteInputs;
}

Exchange exchangeRead(const Asker &ask, const ModbusRead &read, QByteArray *values = nullptr)
{
    Exchange e;
    e.sent = modbusReadFrame(read);
    e.reply = ask(e.sent, modbusReadReplyLength(read));
    QByteArray got;
    e.verdict = judgeModbusRead(read, e.sent, e.reply, got);
    if (values != nullptr)
        *values = got;
    return e;
}

QByteArray be16(int v)
{
    QByteArray b;
    b.append(static_cast<char>(v >> 8)).append(static_cast<char>(v & 0xFF));
    return b;
}

// The answer a function's request decided: there (a good reply or an
// exception other than 1), not there (exception 1), or unknown.
ProbeRow::Answer answerOf(const Verdict &v)
{
    switch (v.outcome) {
    case Outcome::Good: return ProbeRow::Yes;
    case Outcome::Exception: return v.exceptionCode == 1 ? ProbeRow::No : ProbeRow::Yes;
    case Outcome::Timeout: return ProbeRow::NoReply;
    default: return ProbeRow::Bad;
    }
}

class Prober {
public:
    Prober(const Asker &a, int s) : ask(a), station(s) {}

    bool present(int function, int address, Verdict *verdict = nullptr, QByteArray *values = nullptr)
    {
        ++requests;
        const Exchange e = exchangeRead(ask, ModbusRead{station, function, address, 1}, values);
        if (verdict != nullptr)
            *verdict = e.verdict;
        // An address is there unless the device says it is not (illegal
        // function, address or value): busy (6) or failing (4) it still is.
        return e.verdict.outcome == Outcome::Good ||
               (e.verdict.outcome == Outcome::Exception && e.verdict.exceptionCode > 3);
    }

    // The last address of the run of present addresses from `from` (which
    // is present) in the direction `step` (+1 or -1): doubling steps until
    // one is missing, then bisection between the two.
    int edge(int function, int from, int step)
    {
        int inside = from;
        int outside = -1;
        for (int jump = 1;; jump *= 2) {
            const int at = inside + step * jump;
            if (at < 0 || at > kLastAddress) {
                outside = step > 0 ? kLastAddress + 1 : -1;
                break;
            }
            if (!present(function, at)) {
                outside = at;
                break;
            }
            inside = at;
        }
        while (std::abs(outside - inside) > 1) {
            const int middle = inside + (outside - inside) / 2;
            if (present(function, middle))
                inside = middle;
            else
                outside = middle;
        }
        return inside;
    }

    ProbeRow probeRead(int function, QList<int> seeds)
    {
        ProbeRow row;
        row.function = function;
        seeds.prepend(0);
        bool decided = false;
        for (int seed : seeds) {
            if (seed < 0 || seed > kLastAddress)
                continue;
            bool inside = false;
            for (const auto &r : row.ranges)
                inside = inside || (seed >= r.first && seed <= r.second);
            if (inside)
                continue;
            Verdict v;
            const bool here = present(function, seed, &v);
            if (!decided) {
                row.verdict = v;
                row.answer = answerOf(v);
                decided = row.answer == ProbeRow::Yes || row.answer == ProbeRow::No;
                if (row.answer == ProbeRow::No)
                    return row;
            }
            if (here)
                row.ranges.append({edge(function, seed, -1), edge(function, seed, +1)});
        }
        std::sort(row.ranges.begin(), row.ranges.end());
        if (row.answer == ProbeRow::Yes && row.ranges.isEmpty())
            row.note = QStringLiteral("no address answered of those tried (0 and the variables' addresses)");
        return row;
    }

    ProbeRow write(const WriteStep &step)
    {
        ProbeRow row;
        row.function = step.function;
        ++requests;
        const QByteArray sent = writeFrame(step);
        row.verdict = judgeWriteReply(step, sent, ask(sent, kLongestRtuFrame));
        row.answer = answerOf(row.verdict);
        return row;
    }

    // Read/write multiple registers (23) of one register: its reply is a
    // read's.
    ProbeRow readWrite(int address, int word)
    {
        ProbeRow row;
        row.function = qx768::kFunctionReadWriteRegisters;
        ++requests;
        QByteArray pdu(1, static_cast<char>(qx768::kFunctionReadWriteRegisters));
        pdu += be16(address) + be16(1) + be16(address) + be16(1) + QByteArray(1, '\x02') + be16(word);
        const QByteArray sent = rtuFrame(station, pdu);
        QByteArray values;
        row.verdict = judgeModbusRead(ModbusRead{station, qx768::kFunctionReadWriteRegisters, 0, 1}, sent,
                                      ask(sent, kLongestRtuFrame), values);
        row.answer = answerOf(row.verdict);
        return row;
    }

    const Asker &ask;
    const int station;
    int requests = 0;
};

} // namespace

const QList<int> &serialBauds()
{
    static const QList<int> bauds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return bauds;
}

const QList<Framing> &serialFramings()
{
    // Even parity is Modbus's default; without parity it asks for two stop
    // bits, though many devices keep one.
    static const QList<Framing> framings = {{'E', 1}, {'O', 1}, {'N', 2}, {'N', 1}};
    return framings;
}

ScanReport scanStations(const Asker &ask, const ModbusRead &read, int first, int last)
{
    ScanReport report;
    report.read = read;
    report.first = first;
    report.last = last;
    QElapsedTimer clock;
    clock.start();
    for (int station = first; station <= last; ++station) {
        ModbusRead r = read;
        r.station = station;
        ScanRow row;
        row.station = station;
        row.verdict = exchangeRead(ask, r, &row.values).verdict;
        report.rows.append(row);
    }
    report.elapsedMs = clock.elapsed();
    return report;
}

ReportIdResult reportServerId(const Asker &ask, int station)
{
    ReportIdResult r;
    r.station = station;
    const QByteArray sent = reportServerIdFrame(station);
    r.verdict = judgeReportServerId(sent, ask(sent, kLongestRtuFrame), r.id);
    return r;
}

IdentifyResult identifyDevice(const Asker &ask, int station)
{
    IdentifyResult r;
    r.station = station;
    auto stream = [&](int code, int object) {
        for (;;) {
            if (r.requests >= kMostIdentificationRequests) {
                r.cut = true;
                return false;
            }
            ++r.requests;
            const QByteArray sent = deviceIdFrame(station, code, object);
            DeviceIdReply page;
            r.verdict = judgeDeviceId(sent, ask(sent, kLongestRtuFrame), page);
            if (r.verdict.outcome != Outcome::Good)
                return false;
            r.conformity = page.conformity;
            for (const auto &o : page.objects) {
                bool seen = false;
                for (const auto &known : r.objects)
                    seen = seen || known.first == o.first;
                if (!seen)
                    r.objects.append(o);
            }
            // "More follows" that points nowhere new would never end.
            if (!page.moreFollows || page.nextObject <= object)
                return true;
            object = page.nextObject;
        }
    };
    if (stream(RegularStream, 0) && (r.conformity & 0x7F) == kExtendedConformity)
        stream(ExtendedStream, kFirstExtendedObject);
    std::sort(r.objects.begin(), r.objects.end(),
              [](const QPair<int, QByteArray> &a, const QPair<int, QByteArray> &b) { return a.first < b.first; });
    return r;
}

ProbeReport probeStation(const Asker &ask, int station, const QMap<int, QList<int>> &seeds, bool writes)
{
    ProbeReport report;
    report.station = station;
    report.writes = writes;
    Prober p(ask, station);
    QMap<int, ProbeRow> reads;
    for (int function : {qx768::kFunctionReadCoils, qx768::kFunctionReadDiscreteInputs,
                         qx768::kFunctionReadHoldingRegisters, qx768::kFunctionReadInputRegisters}) {
        reads[function] = p.probeRead(function, seeds.value(function));
        report.rows.append(reads[function]);
    }
    // The writes write back what a read just gave, at the first address
    // found: they change nothing unless the device changed it in between.
    const auto firstOf = [&](int function) {
        const ProbeRow &row = reads[function];
        return row.ranges.isEmpty() ? -1 : row.ranges.first().first;
    };
    const int coil = firstOf(qx768::kFunctionReadCoils);
    const int holding = firstOf(qx768::kFunctionReadHoldingRegisters);
    const auto notProbed = [](int function, const QString &why) {
        ProbeRow row;
        row.function = function;
        row.note = why;
        return row;
    };
    for (int function : {qx768::kFunctionWriteSingleCoil, qx768::kFunctionWriteSingleRegister,
                         qx768::kFunctionWriteMultipleCoils, qx768::kFunctionWriteMultipleRegisters, kFunctionMaskWriteRegister,
                         qx768::kFunctionReadWriteRegisters}) {
        const bool bits = function == qx768::kFunctionWriteSingleCoil || function == qx768::kFunctionWriteMultipleCoils;
        const int address = bits ? coil : holding;
        if (!writes) {
            report.rows.append(notProbed(function, QStringLiteral("a write: --probe-writes probes it")));
            continue;
        }
        if (address < 0) {
            report.rows.append(notProbed(function, bits ? QStringLiteral("no coil found to write back")
                                                        : QStringLiteral("no holding register found to write back")));
            continue;
        }
        QByteArray values;
        Verdict readVerdict;
        p.present(bits ? qx768::kFunctionReadCoils : qx768::kFunctionReadHoldingRegisters, address, &readVerdict,
                  &values);
        if (readVerdict.outcome != Outcome::Good) {
            report.rows.append(notProbed(function, QStringLiteral("the value to write back could not be read")));
            continue;
        }
        const int word = bits ? values.at(0) : (static_cast<quint8>(values.at(0)) | static_cast<quint8>(values.at(1)) << 8);
        // Coils and holding registers from offset 0: the probe's addresses
        // are those on the wire.
        WriteStep step;
        step.station = station;
        step.area = bits ? qx768::AreaCoils0 : qx768::AreaHoldingRegisters0;
        step.function = function;
        step.start = address;
        if (bits)
            step.data = QByteArray(1, static_cast<char>(word ? 1 : 0));
        else
            step.data.append(static_cast<char>(word & 0xFF)).append(static_cast<char>(word >> 8));
        // AND all, OR none: the register as it is.
        step.andMask = 0xFFFF;
        step.orMask = 0;
        ProbeRow row = function == qx768::kFunctionReadWriteRegisters ? p.readWrite(address, word) : p.write(step);
        row.note = function == kFunctionMaskWriteRegister ? QStringLiteral("AND FFFF, OR 0000 at address %1").arg(address)
                                              : QStringLiteral("wrote back %1 at address %2").arg(word).arg(address);
        report.rows.append(row);
    }
    {
        ++p.requests;
        const ReportIdResult id = reportServerId(ask, station);
        ProbeRow row;
        row.function = qx768::kFunctionReportServerId;
        row.verdict = id.verdict;
        row.answer = answerOf(id.verdict);
        report.rows.append(row);
    }
    {
        ++p.requests;
        const QByteArray sent = deviceIdFrame(station, BasicStream, 0);
        DeviceIdReply page;
        ProbeRow row;
        row.function = qx768::kFunctionEncapsulatedInterface;
        row.verdict = judgeDeviceId(sent, ask(sent, kLongestRtuFrame), page);
        row.answer = answerOf(row.verdict);
        report.rows.append(row);
    }
    report.requests = p.requests;
    return report;
}

ModbusRead discoveryRead(const PollOptions &o, int station)
{
    ModbusRead read{station, qx768::kFunctionReadHoldingRegisters, 0, 1};
    if (!o.variables.isEmpty()) {
        const Variable &v = o.variables.first();
        const qx768::AreaInfo &area = areaInfo(v.area);
        read.function = qx768::readFunction(area.table);
        read.address = qx768::modbusAddress(area.offset, v.address - 1);
        read.count = qBound(1, v.elements(), isBitFunction(read.function) ? qx768::kMaxReadBits : qx768::kMaxReadRegisters);
    }
    return read;
}

} // namespace host
