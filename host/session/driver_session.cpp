#include "session/driver_session.h"

#include "line/unit_zero.h"
#include "address/areas.h"
#include "output/output_queue.h"
#include "protocol/functions.h"
#include "session/merged_reads.h"
#include "session/poller.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace host {

namespace {

// The library beside the program (a build folder), then in the installed
// library folder, then wherever the system's loader finds it. On Windows the
// DLL beside the program, else by name: the packaged programs' manifest
// sends that name to their private runtime folder, which is not on PATH.
QString defaultDriverPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    const QString beside = dir + QStringLiteral("/ostrel_qx768.dll");
    return QFileInfo::exists(beside) ? beside : QStringLiteral("ostrel_qx768.dll");
#else
    for (const QString &candidate : {dir + QStringLiteral("/libostrel_qx768.so"),
                                     dir + QStringLiteral("/../" QX768_INSTALL_LIBDIR "/libostrel_qx768.so")})
        if (QFileInfo::exists(candidate))
            return candidate;
    return QStringLiteral("libostrel_qx768.so.1");
#endif
}

} // namespace

DriverSession::DriverSession(PollOptions &o) : options(o) {}

bool DriverSession::load(QString &error)
{
    return driver.load(options.driverPath.isEmpty() ? defaultDriverPath() : options.driverPath, error);
}

int DriverSession::blockLength() const
{
    if (!options.recordFraming && options.block >= qx768::kMaxReadRegisters)
        return qx768::kMaxReadBitBytes;
    return options.block;
}

void DriverSession::configure()
{
    // A Modbus read carries 125 registers (250 bytes of bits); the write
    // pieces below stay within what one write carries. A record write frame
    // carries fewer words than a Modbus read: --block stays within it there.
    const int cap = options.recordFraming ? qx768::maxWriteWords(true) : qx768::kMaxReadRegisters;
    if (options.block > cap) {
        output::errorf("qx768-poll: --block %d is more than one frame carries; using %d\n", options.block, cap);
        options.block = cap;
    }
    settings.maxBlockLength = blockLength();
    settings.stationNo = options.station;
    settings.retryLimit = options.retries;
    settings.multiStation = options.multiStation ? 1 : 0;
    settings.altFraming = options.recordFraming ? 1 : 0;
    settings.localTag = options.tag;
    settings.writeMode = options.imageOnly ? 0 : 2;
    settings.notifyId = 1;
    driver.SetComInfo(&settings);
    if (!options.imageOnly)
        feeder = std::make_unique<WriteFeeder>();
    driver.RegistCallBackFuncIntf(pollerOnceReadDone, pollerCommError);
}

ReadVarInfo DriverSession::readVarInfo(const Variable &v) const
{
    ReadVarInfo r{};
    r.areaType = static_cast<unsigned char>(v.area);
    r.station = static_cast<unsigned char>(stationOf(v.station));
    r.addressText = QString::number(v.address);
    r.hostText = v.name;
    r.count = v.elements();
    return r;
}

QList<ReadVarInfo> DriverSession::variables() const
{
    QList<ReadVarInfo> vars;
    vars.reserve(options.variables.size());
    for (const Variable &v : qAsConst(options.variables))
        vars.append(readVarInfo(v));
    return vars;
}

QSet<int> DriverSession::stations() const
{
    QSet<int> all{options.station};
    if (!options.multiStation)
        return all;
    for (const Variable &v : qAsConst(options.variables))
        all.insert(stationOf(v.station));
    for (const WriteOption &w : qAsConst(options.writes))
        all.insert(stationOf(w.station));
    for (const Variable &v : qAsConst(options.readOnce))
        all.insert(stationOf(v.station));
    return all;
}

ExactReads DriverSession::exactReads() const
{
    QVector<ExactRequest> spans;
    spans.reserve(options.variables.size());
    for (const Variable &v : qAsConst(options.variables))
        spans.append({stationOf(v.station), v.area, v.address - 1, v.elements()});
    return ExactReads(spans, options.exact, blockLength());
}

int DriverSession::buildCyclicList(const ExactReads &exact)
{
    // The driver is handed the merged runs of the variables not read
    // exactly (merged_reads.h): the blocks it makes of them are those it
    // would make of the variables, and a list of every variable, held while
    // the driver rebuilds, would cost more than the variables themselves.
    // With several stations it would read each variable in frames of its
    // own. The values are read back per variable all the same.
    const QList<Variable> &all = options.variables;
    std::vector<int> cyclic;
    if (exact.any())
        for (int i = 0; i < all.size(); ++i)
            if (!exact.exact(i))
                cyclic.push_back(i);
    const bool every = !exact.any();
    const auto indexOf = [&](int k) { return every ? k : cyclic[static_cast<size_t>(k)]; };
    const auto spanOf = [&](int k) {
        const Variable &v = all.at(indexOf(k));
        ReadSpan span;
        span.station = stationOf(v.station);
        span.area = v.area;
        span.first = v.address - 1;
        span.count = v.elements();
        return span;
    };
    const auto infoOf = [&](int k) { return readVarInfo(all.at(indexOf(k))); };
    const int count = every ? all.size() : static_cast<int>(cyclic.size());
    QList<ReadVarInfo> list = mergedReads(count, spanOf, infoOf, blockLength());
    return driver.ReCreatReadVarList(&list);
}

QList<PlannedBlock> DriverSession::planScan(const ExactReads &exact)
{
    // Each block is handed out once and given up at once (no retries, no
    // reply), which rotates the cyclic list without touching a line.
    settings.retryLimit = 0;
    const int blocks = buildCyclicList(exact);
    QList<PlannedBlock> plan;
    for (int i = 0; i < blocks; ++i) {
        PendingFrame *f = driver.ComCommunication();
        if (f == nullptr)
            break;
        plan.append({f->request.areaType, f->request.startAddress, f->request.length, f->request.station,
                     f->bytes.left(f->sendLength), f->replyLength});
        driver.DataCom(nullptr, 0);
    }
    settings.retryLimit = options.retries;
    for (const ExactRequest &r : exact.requests())
        plan.append({r.area, r.start, r.count, r.station, exactReadFrame(r), exactReplyLength(r), true});
    return plan;
}

ValueFormat DriverSession::formatFor(int area, int address, int station) const
{
    for (const Variable &v : qAsConst(options.variables))
        if (v.area == area && v.address == address && stationOf(v.station) == station)
            return v.format;
    return defaultFormat(area);
}

bool DriverSession::makeWrite(const WriteOption &w, int id, HostWrite &write, QString &error)
{
    const int station = stationOf(w.station);
    const QString label = !w.typed.isEmpty() ? w.typed
                                             : QStringLiteral("%1:%2%3").arg(w.area).arg(w.address).arg(
                                                   w.station >= 0 ? QStringLiteral("@%1").arg(unit_zero::shown(w.station)) : QString());
    const auto refuse = [&](const QString &why) {
        error = QStringLiteral("write %1: %2").arg(label, why);
        return false;
    };
    if (w.station < 0 && options.stations.size() > 1)
        return refuse(QStringLiteral("-a names several stations: name the one to write with @S"));
    if (!options.multiStation && station != options.station)
        return refuse(QStringLiteral("station %1 is not polled: only -a %2 is, unless --multi-station is given")
                          .arg(unit_zero::shown(station))
                          .arg(unit_zero::shown(options.station)));
    if (!options.imageOnly && !areaInfo(w.area).writable)
        return refuse(QStringLiteral("area %1 (%2) cannot be written").arg(w.area).arg(modbusTableName(areaInfo(w.area).table)));
    const ValueFormat format = formatFor(w.area, w.address, station);
    QByteArray bytes;
    QString message;
    if (w.bitMask != 0) {
        // A bit inside a register: 0 or 1, written by the host's own frames.
        if (!qx768::isWordArea(w.area))
            return refuse(QStringLiteral("a bit inside a register is written to registers only"));
        if (options.imageOnly || options.recordFraming)
            return refuse(QStringLiteral("a bit inside a register is not written with %1")
                              .arg(options.imageOnly ? QStringLiteral("--write-mode image")
                                                     : QStringLiteral("--record-framing")));
        if (w.values.size() != 1 || (w.values.first() != QLatin1String("0") && w.values.first() != QLatin1String("1")))
            return refuse(QStringLiteral("a bit takes one value, 0 or 1"));
        const quint16 word = w.values.first() == QLatin1String("1") ? w.bitMask : 0;
        bytes.append(static_cast<char>(word & 0xFF)).append(static_cast<char>(word >> 8));
    } else if (!encodeValues(format, w.values, bytes, message)) {
        return refuse(message);
    }
    const int elements = w.bitMask != 0 ? 1 : w.values.size() * format.wordsPerValue();
    if (!checkAreaRange(w.area, w.address, elements, message))
        return refuse(message);
    if (options.imageOnly) {
        const QString address = QString::number(w.address);
        driver.SetRegisterData(&label, w.area, &address, station, &bytes, elements, kWriteSourceKind, id);
        write.elements = 0;
        return true;
    }
    if (station == 0)
        output::errorf("qx768-poll: write %s goes to station 0, the broadcast address: every station "
                       "executes it and none replies, so its arrival cannot be confirmed\n",
                       qPrintable(label));
    // Whole: the writer (the host's or the driver's) cuts it into its requests.
    write.station = station;
    write.area = w.area;
    write.address = w.address;
    write.elements = elements;
    write.data = bytes;
    write.label = label;
    write.values = w.values;
    write.id = id;
    write.bitMask = w.bitMask;
    return true;
}

void DriverSession::queueReadOnce(const Variable &v, int id)
{
    VarRequest r{};
    r.sourceKind = kReadOnceSourceKind;
    r.sourceId = id;
    r.tag = options.tag;
    r.areaType = v.area;
    r.addressText = QString::number(v.address);
    r.station = stationOf(v.station);
    r.length = v.elements();
    driver.AddListOnceReadVar(&r, 0);
}

QByteArray DriverSession::readBytes(const Variable &v, int station)
{
    const QString address = QString::number(v.address);
    QByteArray bytes;
    driver.GetRegisterData(0, v.area, &address, station, &bytes, v.elements());
    return bytes;
}

QStringList DriverSession::readValues(const Variable &v, int station)
{
    return formatValues(v.format, readBytes(v, station), v.count);
}

} // namespace host
