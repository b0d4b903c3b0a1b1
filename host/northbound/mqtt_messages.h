// What goes to and comes from the broker, as bytes: topic names made from
// the variables' names, the JSON of a value, of a station and of a write's
// result, and Home Assistant's discovery configurations.
#ifndef QX768_HOST_MQTT_MESSAGES_H
#define QX768_HOST_MQTT_MESSAGES_H

#include "northbound/value_record.h"
#include "address/value_format.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace host {

namespace northbound {

// One topic level from a name: '+', '#', '/' and NUL (and '%', the escape
// itself, and a leading '$', which brokers keep for themselves) become
// %XX, so that no name reaches another's topic or a wildcard.
QString topicLevel(const QString &name);

// The topic level of each record, in the records' order: its name, with
// "@STATION" added where two records of different stations share a name.
QStringList topicNames(const std::vector<ValueRecord> &records);

// {"value":...,"quality":...,"ts":...} (documented in the northbound page).
void appendValuePayload(const ValueRecord &record, QByteArray &out);
// The same with the record's format already parsed.
void appendValuePayload(const ValueRecord &record, const ValueFormat &format, QByteArray &out);
// {"good":...,"demoted_until":...,"last_error":...,...}.
void appendStationPayload(const StationHealth &station, QByteArray &out);
// {"result":"written"|"refused"|"failed","detail":...,"value":...,"ts":...}.
QByteArray resultPayload(const char *result, const QString &detail, const QString &value, qint64 timeMs);

// Home Assistant's discovery of one value: its config topic and payload.
struct Discovery {
    QString topic;
    QByteArray payload;
};
struct DiscoveryContext {
    QString discoveryPrefix; // "homeassistant"
    QString prefix;          // the values' topic prefix
    bool writes = false;     // writable records get a command topic
};
Discovery discoveryOf(const ValueRecord &record, const QString &topicName, const DiscoveryContext &context);

// An ISO 8601 time in UTC with milliseconds ("2027-01-04T08:15:02.125Z").
void appendUtcTime(qint64 msSinceEpoch, QByteArray &out);

} // namespace northbound

} // namespace host

#endif
