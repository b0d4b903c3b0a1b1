// What finding a device found, as a plain table or as one JSON object
// (session/discovery.h).
#ifndef QX768_HOST_DISCOVERY_VIEW_H
#define QX768_HOST_DISCOVERY_VIEW_H

#include "session/discovery.h"

#include <QByteArray>
#include <QString>

namespace host {

// "read holding registers", ... for the functions a probe tries.
QString functionName(int function);
// "hr:1" (one value) or "hr:1-3", 1-based unless zeroBased.
QString readName(const ModbusRead &read, bool zeroBased);

QString scanReportText(const ScanReport &report, bool zeroBased);
QByteArray scanReportJson(const ScanReport &report);
QString serialReportText(const SerialReport &report, bool zeroBased);
QByteArray serialReportJson(const SerialReport &report);
QString reportIdText(const QList<ReportIdResult> &results);
QByteArray reportIdJson(const QList<ReportIdResult> &results);
QString identifyText(const QList<IdentifyResult> &results);
QByteArray identifyJson(const QList<IdentifyResult> &results);
QString probeText(const QList<ProbeReport> &reports, bool zeroBased);
QByteArray probeJson(const QList<ProbeReport> &reports);

} // namespace host

#endif
