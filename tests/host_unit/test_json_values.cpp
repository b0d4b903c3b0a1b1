// JSON written without a document: values straight from the driver's bytes
// agree with the texts the table shows, and times agree with the CSV log's.
#include "present/csv_log.h"
#include "present/local_time.h"
#include "address/value_format.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace host;

namespace {

ValueFormat format(const char *name)
{
    ValueFormat f;
    EXPECT_TRUE(parseFormat(qs(name), f)) << name;
    return f;
}

std::string fromBytes(const char *name, const char *bytes, int values)
{
    QByteArray out;
    appendJsonValues(format(name), hex(bytes), values, out);
    return out.toStdString();
}

std::string fromTexts(const char *name, const char *bytes, int values)
{
    QByteArray out;
    const ValueFormat f = format(name);
    const QStringList texts = formatValues(f, hex(bytes), values);
    for (int k = 0; k < texts.size(); ++k) {
        if (k > 0)
            out += ',';
        appendJsonValue(f, texts.at(k), out);
    }
    return out.toStdString();
}

TEST(JsonValues, FromBytesAsFromTheShownTexts)
{
    // Words low byte first, as the driver gives them.
    const struct {
        const char *format, *bytes;
        int values;
        const char *json;
    } cases[] = {
        {"bit", "01 00 01", 3, "1,0,1"},
        {"u16", "4C 04 FF FF", 2, "1100,65535"},
        {"i16", "FF FF 00 80", 2, "-1,-32768"},
        {"hex", "D2 04", 1, "\"0x04D2\""},
        {"u32", "01 00 00 00", 1, "65536"},
        {"i32-cdab", "FF FF FF FF", 1, "-1"},
        {"f32", "C0 3F 00 00", 1, "1.5"},
        {"f32", "CC 3D CD CC", 1, "0.1"},
        {"f32", "80 7F 00 00", 1, "null"},
        {"f64", "F0 3F 00 00 00 00 00 00", 1, "1"},
        {"f32", "00 80 00 00", 1, "-0"}, // negative zero keeps its sign
        {"f32", "00 00 00 00", 1, "0"},
        {"f64", "00 80 00 00 00 00 00 00", 1, "-0"},
        {"u64", "20 00 00 00 00 00 00 00", 1, "9007199254740992"},
        {"u64", "20 00 00 00 00 00 01 00", 1, "\"9007199254740993\""},
        {"i64", "FF FF FF FF FF FF FF FF", 1, "-1"},
        {"u16", "01", 2, "1,0"}, // bytes the image did not give count as 0
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fromBytes(c.format, c.bytes, c.values), c.json) << c.format << " " << c.bytes;
        EXPECT_EQ(fromTexts(c.format, c.bytes, c.values), c.json) << c.format << " " << c.bytes;
    }
}

// In UTC and in a zone with summer time, on both sides of its change.
TEST(JsonValues, TimesAsTheCsvLogShowsThem)
{
    const QByteArray zone = qgetenv("TZ");
    const qint64 times[] = {0, 1798620902125, 1774746000000 - 1, 1774746000000, 1792890000000, -1};
    for (const char *tz : {"UTC", "Europe/Berlin", "America/St_Johns"}) {
        qputenv("TZ", tz);
        tzset();
        for (const qint64 ms : times) {
            QByteArray text;
            appendIsoTime(ms, text);
            EXPECT_EQ(QString::fromLatin1(text), csv::timestamp(QDateTime::fromMSecsSinceEpoch(ms))) << tz << " " << ms;
        }
    }
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

} // namespace
