// What goes to the broker and the database as bytes: topic levels made from
// names, the payloads, the /set parser, the line protocol and the options.
#include "northbound/line_protocol.h"
#include "northbound/mqtt_messages.h"
#include "cli/northbound_options.h"
#include "northbound/set_payload.h"
#include "support/hex.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace host;

using namespace northbound;

namespace {

ValueFormat format(const char *name)
{
    ValueFormat f;
    EXPECT_TRUE(parseFormat(qs(name), f)) << name;
    return f;
}

ValueRecord record(const char *name, const char *table, const char *fmt, const char *text, Quality q = Quality::Good,
                   int station = 1)
{
    ValueRecord r;
    r.name = QString::fromUtf8(name);
    r.table = qs(table);
    r.isBit = r.table == QLatin1String("coil") || r.table == QLatin1String("di");
    r.format = qs(fmt);
    r.text = qs(text);
    r.number = valueNumber(format(fmt), r.text);
    r.quality = q;
    r.station = station;
    return r;
}

} // namespace

TEST(TopicNames, WildcardsSeparatorsAndNulAreEscaped)
{
    const struct {
        const char *name;
        const char *level;
    } cases[] = {
        {"level", "level"},
        {"hr:101@3", "hr:101@3"},
        {"a/b", "a%2Fb"},
        {"a+b#", "a%2Bb%23"},
        {"100%", "100%25"},
        {"%2F", "%252F"}, // not the same topic as "/"
        {"$SYS", "%24SYS"},
        {"a$b", "a$b"},
        {"", "%00"},
        {"Füllstand", "Füllstand"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(topicLevel(QString::fromUtf8(c.name)).toStdString(), c.level) << c.name;
    EXPECT_EQ(topicLevel(QString(QChar(0)) + qs("x")).toStdString(), "%00x");
}

TEST(TopicNames, TheSameNameAtTwoStationsGetsItsStation)
{
    const std::vector<ValueRecord> records{record("speed", "hr", "u16", "1", Quality::Good, 1),
                                           record("speed", "hr", "u16", "1", Quality::Good, 2),
                                           record("level", "hr", "u16", "1", Quality::Good, 2)};
    EXPECT_EQ(topicNames(records), (QStringList{qs("speed@1"), qs("speed@2"), qs("level")}));
}

TEST(ValuePayload, GoodStaleAndNeverRead)
{
    ValueRecord good = record("flow", "hr", "f32", "1.5");
    good.words = {0x3FC0, 0x0000};
    good.wordsDiffer = true;
    good.status = qs("good");
    good.sourceMs = 1799020800125;
    good.ageMs = 40;
    good.modbus = qs("hr:10");
    QByteArray out;
    appendValuePayload(good, out);
    EXPECT_EQ(out.toStdString(),
              R"({"value":1.5,"raw":[16320,0],"quality":"good","status":"good","ts":1799020800125,)"
              R"("time":"2027-01-04T00:00:00.125Z","age_ms":40,"station":1,"modbus":"hr:10","format":"f32"})");

    ValueRecord stale = record("level", "hr", "u16", "7", Quality::Uncertain);
    stale.status = qs("timeout");
    stale.statusText = qs("timeout, stale since 01:00:00.000");
    stale.sourceMs = 1799020800000;
    stale.ageMs = 5000;
    out.clear();
    appendValuePayload(stale, out);
    EXPECT_NE(out.indexOf(R"("value":7,"quality":"uncertain","status":"timeout","detail":"timeout, stale since)"), -1)
        << out.toStdString();

    ValueRecord never = record("level", "hr", "u16", "", Quality::Bad);
    never.status = qs("exception");
    never.statusText = qs("exception 2 (illegal data address)");
    never.exceptionCode = 2;
    out.clear();
    appendValuePayload(never, out);
    EXPECT_NE(out.indexOf(R"x({"value":null,"quality":"bad","status":"exception","detail":"exception 2 (illegal data address)","exception":2,"ts":null,)x"),
              -1)
        << out.toStdString();
}

TEST(SetPayload, ParsedInTheVariablesFormat)
{
    const struct {
        const char *format;
        bool bit;
        const char *payload;
        const char *value; // null: refused
    } cases[] = {
        {"u16", false, "1234", "1234"},
        {"u16", false, " 1234\n", "1234"},
        {"u16", false, "{\"value\": 77}", "77"},
        {"u16", false, "\"5\"", "5"},
        {"u16", false, "65535", "65535"},
        {"u16", false, "+5", "+5"},
        {"u16", false, "65536", nullptr},
        {"u16", false, "-1", nullptr},
        {"u16", false, "12.5", nullptr},
        {"u16", false, "true", nullptr},
        {"u16", false, "{\"value\": true}", nullptr},
        {"u16", false, "{\"value\": null}", nullptr},
        {"u16", false, "{\"value\": [1]}", nullptr},
        {"u16", false, "{\"value\": 1, \"other\": 2}", nullptr},
        {"u16", false, "{\"value\": 1", nullptr},
        {"u16", false, "", nullptr},
        {"i16", false, "-32768", "-32768"},
        {"i16", false, "32768", nullptr},
        {"hex", false, "0x00FF", "0x00FF"},
        {"f32", false, "21.5", "21.5"},
        {"f32", false, "{\"value\": 0.1}", "0.10000000000000001"},
        {"f32", false, "1e39", nullptr},
        {"i32", false, "{\"value\": -70000}", "-70000"},
        {"bit", true, "ON", "1"},
        {"bit", true, "off", "0"},
        {"bit", true, "true", "1"},
        {"bit", true, "{\"value\": false}", "0"},
        {"bit", true, "{\"value\": 1}", "1"},
        {"bit", true, "2", nullptr},
        {"bit", true, "yes", nullptr},
    };
    for (const auto &c : cases) {
        QString value, error;
        const bool ok = parseSetPayload(QByteArray(c.payload), format(c.format), c.bit, value, error);
        EXPECT_EQ(ok, c.value != nullptr) << c.format << " '" << c.payload << "': " << error.toStdString();
        if (ok && c.value != nullptr) {
            EXPECT_EQ(value.toStdString(), c.value) << c.payload;
        }
        if (!ok) {
            EXPECT_FALSE(error.isEmpty()) << c.payload;
        }
    }
    QString value, error;
    EXPECT_FALSE(parseSetPayload(QByteArray(kMostSetPayloadBytes + 1, '1'), format("u16"), false, value, error));
    EXPECT_FALSE(parseSetPayload(QByteArray("12\0" "3", 4), format("u16"), false, value, error));
}

TEST(LineProtocol, AsTelegrafsModbusInput)
{
    ValueSnapshot s;
    s.timeMs = 1799020800125;
    s.values = {record("level", "hr", "u16", "1000"),
                record("flow", "hr", "f32", "1.5"),
                record("bad", "hr", "u16", "7", Quality::Uncertain),
                record("pump", "coil", "bit", "1"),
                record("nan", "hr", "f32", "nan"),
                record("big", "hr", "u64", "18446744073709551615"),
                record("word", "hr", "hex", "0x00FF"),
                record("a b,c=d", "ir", "i16", "-3", Quality::Good, 2)};
    QByteArray out;
    EXPECT_EQ(appendLineProtocol(s, qs("line 1,a=b"), out), 3);
    EXPECT_EQ(out.toStdString(),
              "modbus,name=line\\ 1\\,a\\=b,slave_id=1,type=coil pump=1i 1799020800125\n"
              "modbus,name=line\\ 1\\,a\\=b,slave_id=1,type=holding_register level=1000i,flow=1.5,"
              "big=1.8446744073709552e+19,word=255i 1799020800125\n"
              "modbus,name=line\\ 1\\,a\\=b,slave_id=2,type=input_register a\\ b\\,c\\=d=-3i 1799020800125\n");

    // Nothing good: no line at all.
    ValueSnapshot none;
    none.values = {record("bad", "hr", "u16", "7", Quality::Bad)};
    out.clear();
    EXPECT_EQ(appendLineProtocol(none, qs("x"), out), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST(NorthboundOptions, Urls)
{
    const struct {
        const char *url;
        bool ok;
        const char *host, *prefix;
        int port;
        bool tls;
    } mqtt[] = {
        {"mqtt://broker/plant/line1", true, "broker", "plant/line1", 1883, false},
        {"mqtt://broker:1884/plant/", true, "broker", "plant", 1884, false},
        {"mqtts://poller@broker/plant", true, "broker", "plant", 8883, true},
        {"mqtt://[::1]:1883/p", true, "::1", "p", 1883, false},
        {"mqtt://broker", false, "", "", 0, false},
        {"mqtt://broker/a/+/b", false, "", "", 0, false},
        {"mqtt://broker/#", false, "", "", 0, false},
        {"mqtt://user:secret@broker/p", false, "", "", 0, false},
        {"http://broker/p", false, "", "", 0, false},
    };
    for (const auto &c : mqtt) {
        MqttOptions m;
        QString error;
        EXPECT_EQ(parseMqttUrl(qs(c.url), m, error), c.ok) << c.url << ": " << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(m.host.toStdString(), c.host);
            EXPECT_EQ(m.prefix.toStdString(), c.prefix);
            EXPECT_EQ(m.port, c.port);
            EXPECT_EQ(m.tls, c.tls);
        } else {
            EXPECT_TRUE(error.startsWith(qs("--mqtt "))) << error.toStdString();
        }
    }
    const struct {
        const char *url;
        bool ok, v2;
        const char *written;
    } influx[] = {
        {"http://db:8086/write?db=plant", true, false, "http://db:8086/write?db=plant&precision=ms"},
        {"http://db:8086/write?db=plant&rp=week", true, false, "http://db:8086/write?db=plant&rp=week&precision=ms"},
        {"https://db/api/v2/write?org=o&bucket=b", true, true, "https://db/api/v2/write?org=o&bucket=b&precision=ms"},
        {"http://db:8086/write", false, false, ""},
        {"http://db:8086/api/v2/write?bucket=b", false, false, ""},
        {"http://db:8086/query?db=plant", false, false, ""},
        {"http://db:8086/write?db=plant&precision=s", false, false, ""},
        {"ftp://db/write?db=plant", false, false, ""},
    };
    for (const auto &c : influx) {
        InfluxOptions in;
        QString error;
        EXPECT_EQ(parseInfluxUrl(qs(c.url), in, error), c.ok) << c.url << ": " << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(in.v2, c.v2);
            EXPECT_EQ(in.writeUrl.toStdString(), c.written);
        }
    }
}

TEST(NorthboundOptions, SecretsFromAFileOrTheEnvironment)
{
    QTemporaryDir dir;
    const QString both = dir.filePath(qs("both")), one = dir.filePath(qs("one"));
    {
        QFile f(both);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("poller\r\ns3cret\n");
    }
    {
        QFile f(one);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("only-password\n");
    }
    const QStringList env{qs("QX768_MQTT_USERNAME=envuser"), qs("QX768_MQTT_PASSWORD=envpw"), qs("INFLUX_TOKEN=tok")};
    const struct {
        const char *name;
        const char *url;
        QString file;
        QStringList environment;
        bool ok;
        const char *user, *password;
    } cases[] = {
        {"file with both", "mqtt://h/p", both, {}, true, "poller", "s3cret"},
        {"file wins over the environment", "mqtt://h/p", both, env, true, "poller", "s3cret"},
        {"password file, user in the URL", "mqtt://me@h/p", one, {}, true, "me", "only-password"},
        {"password file, no user", "mqtt://h/p", one, {}, false, "", ""},
        {"environment", "mqtt://h/p", QString(), env, true, "envuser", "envpw"},
        {"none", "mqtt://h/p", QString(), {}, true, "", ""},
        {"missing file", "mqtt://h/p", dir.filePath(qs("nothing")), {}, false, "", ""},
    };
    for (const auto &c : cases) {
        NorthboundOptions n;
        QString error;
        ASSERT_TRUE(parseMqttUrl(qs(c.url), n.mqtt, error)) << c.name;
        n.mqtt.credentialsFile = c.file;
        EXPECT_EQ(finishNorthbound(n, c.environment, error), c.ok) << c.name << ": " << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(n.mqtt.user.toStdString(), c.user) << c.name;
            EXPECT_EQ(n.mqtt.password.toStdString(), c.password) << c.name;
        }
    }
    NorthboundOptions v2;
    QString error;
    ASSERT_TRUE(parseInfluxUrl(qs("http://h/api/v2/write?org=o&bucket=b"), v2.influx, error));
    EXPECT_FALSE(finishNorthbound(v2, {}, error));
    EXPECT_TRUE(finishNorthbound(v2, env, error)) << error.toStdString();
    EXPECT_EQ(v2.influx.token.toStdString(), "tok");

    NorthboundOptions alone;
    alone.mqtt.writes = true;
    EXPECT_FALSE(finishNorthbound(alone, {}, error));
    EXPECT_EQ(error.toStdString(), "--mqtt-writes needs --mqtt");
}

TEST(UtcTime, CivilDatesWithoutADateObject)
{
    const struct {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1709251199999, "2024-02-29T23:59:59.999Z"},
        {951868800001, "2000-03-01T00:00:00.001Z"},
        {4133937600500, "2100-12-31T12:00:00.500Z"},
    };
    for (const auto &c : cases) {
        QByteArray out;
        appendUtcTime(c.ms, out);
        EXPECT_EQ(out.toStdString(), c.text);
    }
}
