// What qx768-poll prints: the table of values, one JSON object per scan,
// the statistics on exit, and the plan of a scan.
#ifndef QX768_HOST_REPORT_H
#define QX768_HOST_REPORT_H

#include "session/planned_block.h"
#include "session/poller.h"
#include "present/value_status.h"
#include "cli/variables.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace host {

struct ValueRow {
    Variable variable;
    int station = 0;
    QStringList values;
    ValueStatus status;
    QString trend; // the trend column of the live table, or empty
    QByteArray bytes; // the driver's bytes of the values, when `values` is left empty (JSON)
};

struct ReadOnceResult {
    Variable variable;
    int station = 0;
    bool ok = false;
    QStringList values;
};

// One line of the table as writeTable asks for it: lent to it until the
// next ask, so that a long table is written without its rows held.
struct TableLine {
    const Variable *variable = nullptr; // of this one value
    int station = 0;
    ValueStatus status;
    const char *values = nullptr; // the values' texts in UTF-8, separated by spaces
    int valuesLength = 0;         // in bytes
    QString trend;                // the trend column, or empty
};
// Fills line `i` (0 <= i < lines); asked twice a line, for the widths and
// for the text.
using TableLines = std::function<void(int i, TableLine &line)>;

// Modbus references are shown 0-based with zeroBased (-0). The trend column
// is left out when the rows would be wider than `columns` with it (0: any
// width).
QString renderTable(const QList<ValueRow> &rows, bool zeroBased, int columns = 0);
// The same table appended to `out` in UTF-8, without a text per cell. With
// `to`, `out` is handed to it and emptied whenever it has grown past a
// bound, so that a long table is never held whole.
void writeTable(const QList<ValueRow> &rows, bool zeroBased, QByteArray &out, int columns = 0,
                const std::function<void(const QByteArray &)> &to = {});
void writeTable(int lines, const TableLines &lineAt, bool zeroBased, QByteArray &out, int columns = 0,
                const std::function<void(const QByteArray &)> &to = {});
QString renderCounters(const QMap<int, StationStats> &stations, qint64 exchanges, qint64 scanMs);
QString renderStatistics(const QMap<int, StationStats> &stations);

// Blocks of one scan with their time on the wire.
QString renderPlan(const QList<PlannedBlock> &blocks, int baud, int bitsPerChar, int silenceUs, bool zeroBased);

} // namespace host

#endif
