// The options of the publishers beyond the display: an MQTT broker and
// InfluxDB. Parsed here, kept in PollOptions::north.
#ifndef QX768_HOST_NORTHBOUND_OPTIONS_H
#define QX768_HOST_NORTHBOUND_OPTIONS_H

#include <QString>
#include <QStringList>

namespace host {

struct MqttOptions {
    QString url;          // as given; empty: no MQTT
    QString host;
    int port = 1883;
    QString prefix;       // topic prefix, without a trailing slash
    bool tls = false;     // mqtts://
    QString user;         // from the URL (mqtt://USER@HOST), the file or the environment
    QString password;     // from the file or the environment, never the command line
    QString caFile;       // --mqtt-ca
    QString credentialsFile; // --mqtt-credentials
    QString clientId;     // made from the prefix and the process when empty
    double deadband = 0;  // a number is published again when it moved more than this
    int everyMs = 60000;  // every value published again this often (0: never)
    bool discovery = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool writes = false;        // --mqtt-writes
    QStringList writable;       // --mqtt-writable patterns (wildcards on the name)
    int backlog = 100;          // most messages handed to the broker and not yet confirmed
};

struct InfluxOptions {
    QString url;          // as given; empty: no database
    bool v2 = false;      // /api/v2/write
    QString writeUrl;     // the URL written to, with the precision
    QString tokenFile;    // --influx-token-file (v2, or v1 with a token)
    QString token;        // read from it, or from INFLUX_TOKEN
    bool toStdout = false; // --influx-stdout
    QString name = QStringLiteral("qx768"); // the `name` tag (--influx-name)
    int bufferLines = 100000; // lines held while the database is away
};

struct NorthboundOptions {
    MqttOptions mqtt;
    InfluxOptions influx;
    bool any() const { return !mqtt.url.isEmpty() || !influx.url.isEmpty() || influx.toStdout; }
};

// mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...; false with a message.
bool parseMqttUrl(const QString &url, MqttOptions &mqtt, QString &error);
// http(s)://HOST[:PORT]/write?db=DB[&rp=RP] (v1) or
// http(s)://HOST[:PORT]/api/v2/write?org=ORG&bucket=BUCKET (v2).
bool parseInfluxUrl(const QString &url, InfluxOptions &influx, QString &error);
// After all options: options that need another, and the secrets read from
// their file or the environment (`environment` as KEY=VALUE lines).
bool finishNorthbound(NorthboundOptions &north, const QStringList &environment, QString &error);

} // namespace host

#endif
