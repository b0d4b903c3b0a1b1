// InfluxDB line protocol as Telegraf's Modbus input writes it: measurement
// `modbus`, tags `name` (the poller's name), `slave_id` and `type`
// (coil, discrete_input, holding_register, input_register), one field per
// variable, one line per station and table, at the scan's time in
// milliseconds. Only good values are written: a value that is not good
// leaves a gap, never an old value as if it were read.
#ifndef QX768_HOST_LINE_PROTOCOL_H
#define QX768_HOST_LINE_PROTOCOL_H

#include "northbound/value_record.h"

#include <QByteArray>
#include <QString>

namespace host {

namespace northbound {

// Appends the snapshot's lines (each ending in a newline) to `out`;
// returns the number of lines.
int appendLineProtocol(const ValueSnapshot &snapshot, const QString &name, QByteArray &out);

// Escapes of the line protocol: a measurement (comma, space), a tag key,
// tag value or field key (comma, equals sign, space).
void appendMeasurement(const QString &text, QByteArray &out);
void appendTagText(const QString &text, QByteArray &out);

} // namespace northbound

} // namespace host

#endif
