// One scan as one line of JSON (--json), written straight into a buffer
// that is kept from scan to scan: no document is built and, for values
// read as bytes, no text per value. Keys come in alphabetical order.
#ifndef QX768_HOST_JSON_SCAN_H
#define QX768_HOST_JSON_SCAN_H

#include "present/report.h"

#include <QByteArray>
#include <QList>
#include <QMap>

namespace host {

struct JsonScan {
    qint64 scan = 0, scanMs = 0, exchanges = 0;
    qint64 timeMs = 0; // when the scan ended, milliseconds since the epoch
    const QList<ValueRow> *rows = nullptr;
    const QList<ReadOnceResult> *readOnce = nullptr; // null or empty: none
    const QMap<int, StationStats> *stations = nullptr;
};

// Replaces `out` with the scan's line, newline included.
void writeJsonScan(const JsonScan &scan, bool zeroBased, QByteArray &out);

} // namespace host

#endif
