/*
 * Checks the addresses of the MQTT broker and the InfluxDB database and gathers their credentials.
 * The two URL parsers each take one option and fill their own struct; finishNorthbound() runs
 * after all options are applied, since it judges combinations and reads the credentials file, the
 * token file and the environment. A non-empty url in either struct is what marks that publisher as
 * given, and finishNorthbound() relies on it. When false is returned, error holds the message.
 */
#include "cli/northbound_options.h"

#include <QFile>
#include <QUrl>
#include <QUrlQuery>

namespace host {

bool parseMqttUrl(const QString &text, MqttOptions &m, QString &error)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const auto refuse = [&](const QString &why) {
        error = QStringLiteral("--mqtt %1: %2").arg(text, why);
        return false;
    };
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) || url.host().isEmpty())
        return refuse(QStringLiteral("expected mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX"));
    if (!url.password().isEmpty())
        return refuse(QStringLiteral("no password on the command line: give it with --mqtt-credentials FILE or "
                                     "QX768_MQTT_PASSWORD"));
    m.tls = scheme == QLatin1String("mqtts");
    m.host = url.host();
    // The usual ports of MQTT: 8883 with TLS, 1883 without.
    m.port = url.port(m.tls ? 8883 : 1883);
    m.user = url.userName();
    QString prefix = url.path(QUrl::FullyDecoded);
    // Outer slashes go, however many: //plant/line1/ becomes plant/line1, so a topic made by
    // adding a slash and a name has no empty level.
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (prefix.isEmpty())
        return refuse(QStringLiteral("name the topic prefix: mqtt://HOST/PREFIX (for instance plant/line1)"));
    // + and # are wildcards of subscriptions, and MQTT forbids them in the topic of a published
    // message, as it does the null character.
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) || prefix.contains(QChar(0)))
        return refuse(QStringLiteral("the prefix '%1' holds a wildcard (+ or #)").arg(prefix));
    // Set last, so a url is stored just when every check above has passed.
    m.url = text;
    m.prefix = prefix;
    return true;
}

bool parseInfluxUrl(const QString &text, InfluxOptions &in, QString &error)
{
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QUrlQuery query(url);
    const QString path = url.path();
    const auto refuse = [&](const QString &why) {
        error = QStringLiteral("--influx %1: %2").arg(text, why);
        return false;
    };
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return refuse(QStringLiteral("expected http://HOST:PORT/write?db=DB or http://HOST:PORT/api/v2/write?org=ORG&bucket=BUCKET"));
    if (!url.password().isEmpty())
        return refuse(QStringLiteral("no password on the command line: give a token with --influx-token-file"));
    if (path == QLatin1String("/write")) {
        if (query.queryItemValue(QStringLiteral("db")).isEmpty())
            return refuse(QStringLiteral("name the database: /write?db=DB"));
        in.v2 = false;
    } else if (path == QLatin1String("/api/v2/write")) {
        if (query.queryItemValue(QStringLiteral("bucket")).isEmpty() || query.queryItemValue(QStringLiteral("org")).isEmpty())
            return refuse(QStringLiteral("name the organisation and the bucket: /api/v2/write?org=ORG&bucket=BUCKET"));
        in.v2 = true;
    } else {
        return refuse(QStringLiteral("the path is /write (InfluxDB 1) or /api/v2/write (InfluxDB 2)"));
    }
    if (query.hasQueryItem(QStringLiteral("precision")))
        return refuse(QStringLiteral("the precision is qx768-poll's own (milliseconds): leave it out"));
    // The other parameters, such as rp, stay as typed. precision is added once, having been
    // refused above; without it InfluxDB would read the timestamps as nanoseconds.
    QUrlQuery withPrecision(query);
    withPrecision.addQueryItem(QStringLiteral("precision"), QStringLiteral("ms"));
    url.setQuery(withPrecision);
    in.url = text;
    in.writeUrl = url.toString(QUrl::FullyEncoded);
    return true;
}

namespace {

QString fromEnvironment(const QStringList &environment, const QString &key)
{
    // The = is part of the match, so a key does not match a longer one that begins with it. A
    // variable that is missing and one set to nothing both come back empty.
    const QString start = key + QLatin1Char('=');
    for (const QString &entry : environment)
        if (entry.startsWith(start))
            return entry.mid(start.size());
    return QString();
}

// The file's lines without their line ends; false with a message.
bool readSecretFile(const QString &option, const QString &path, QStringList &lines, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 %2: cannot read: %3").arg(option, path, file.errorString());
        return false;
    }
    constexpr qint64 kMostBytes = 64 * 1024;
    const QByteArray bytes = file.read(kMostBytes);
    lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return true;
}

} // namespace

bool finishNorthbound(NorthboundOptions &north, const QStringList &environment, QString &error)
{
    MqttOptions &m = north.mqtt;
    InfluxOptions &in = north.influx;
    // Returns given itself, so a chain of || stops at the first option that lacks its partner, and
    // error names that one.
    const auto needs = [&](bool given, const char *option, const char *other) {
        if (given)
            error = QStringLiteral("%1 needs %2").arg(QLatin1String(option), QLatin1String(other));
        return given;
    };
    if (m.url.isEmpty() &&
        (needs(!m.caFile.isEmpty(), "--mqtt-ca", "--mqtt") || needs(m.writes, "--mqtt-writes", "--mqtt") ||
         needs(!m.writable.isEmpty(), "--mqtt-writable", "--mqtt") || needs(m.discovery, "--mqtt-discovery", "--mqtt") ||
         needs(!m.credentialsFile.isEmpty(), "--mqtt-credentials", "--mqtt")))
        return false;
    if (!m.writable.isEmpty() && !m.writes) {
        error = QStringLiteral("--mqtt-writable names what --mqtt-writes may write: give --mqtt-writes too");
        return false;
    }
    if (!m.caFile.isEmpty() && !m.tls) {
        error = QStringLiteral("--mqtt-ca goes with an mqtts:// broker");
        return false;
    }
    if (in.url.isEmpty() && needs(!in.tokenFile.isEmpty(), "--influx-token-file", "--influx"))
        return false;
    if (!m.url.isEmpty()) {
        // The file: the user name on its first line and the password on the
        // second, or a single line with the password (the user in the URL).
        if (!m.credentialsFile.isEmpty()) {
            QStringList lines;
            if (!readSecretFile(QStringLiteral("--mqtt-credentials"), m.credentialsFile, lines, error))
                return false;
            // A final line end leaves an empty last element: "user\npw\n" splits into three and
            // must count as two lines, or a file with the password alone would be read as a user
            // name and an empty password.
            while (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            if (lines.size() >= 2) {
                m.user = lines.at(0);
                m.password = lines.at(1);
            } else if (lines.size() == 1) {
                m.password = lines.at(0);
            }
        }
        const QString user = fromEnvironment(environment, QStringLiteral("QX768_MQTT_USERNAME"));
        const QString password = fromEnvironment(environment, QStringLiteral("QX768_MQTT_PASSWORD"));
        // The environment fills just what the URL and the file left empty; a file of two lines has
        // already replaced the URL's user.
        if (m.user.isEmpty())
            m.user = user;
        if (m.password.isEmpty())
            m.password = password;
        // Judged after all sources have been asked. A user name without a password passes, the
        // reverse does not.
        if (!m.password.isEmpty() && m.user.isEmpty()) {
            error = QStringLiteral("--mqtt: a password without a user name: name the user in the URL "
                                   "(mqtt://USER@HOST/PREFIX), the credentials file or QX768_MQTT_USERNAME");
            return false;
        }
    }
    if (!in.url.isEmpty()) {
        if (!in.tokenFile.isEmpty()) {
            QStringList lines;
            if (!readSecretFile(QStringLiteral("--influx-token-file"), in.tokenFile, lines, error))
                return false;
            in.token = lines.value(0).trimmed();
        }
        // An empty token file, or none, falls back to the environment. For InfluxDB 1 the token
        // may stay empty.
        if (in.token.isEmpty())
            in.token = fromEnvironment(environment, QStringLiteral("INFLUX_TOKEN"));
        if (in.v2 && in.token.isEmpty()) {
            error = QStringLiteral("--influx: InfluxDB 2 needs a token: --influx-token-file FILE or INFLUX_TOKEN");
            return false;
        }
    }
    return true;
}

} // namespace host
