// The --csv scan log: fields, rows, timestamps and appending to a file; and
// the trend column's sparkline.
#include "present/csv_log.h"
#include "present/trend.h"
#include "support/hex.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

using namespace host;

namespace {

// These tests check the CSV text from the single field up to the file on disk, then the sparkline
// drawn from recent values. The pure formatting functions are compared with literal strings.
// csv::Log is run against a temporary folder, where it is opened, appended to, finished and opened
// again. Trend is fed numbers and its rendering compared character by character.
TEST(Csv, Fields)
{
    // A comma, a quote, a line break or a leading space puts the field in quotes, and inner quotes
    // are doubled. Spaces between words do not, as the last case shows.
    const struct {
        const char *text, *field;
    } cases[] = {{"1234", "1234"},           {"", ""},
                 {"-0.1", "-0.1"},           {"a,b", "\"a,b\""},
                 {"say \"x\"", "\"say \"\"x\"\"\""}, {"two\nlines", "\"two\nlines\""},
                 {" padded", "\" padded\""}, {"illegal data address", "illegal data address"}};
    for (const auto &c : cases)
        EXPECT_EQ(csv::field(qs(c.text)), qs(c.field)) << c.text;
}

TEST(Csv, Row)
{
    EXPECT_EQ(csv::line({qs("2026-12-30T07:38:45.123Z"), qs("1100"), qs("good"), qs("0x04D2"), qs("timeout")}),
              qs("2026-12-30T07:38:45.123Z,1100,good,0x04D2,timeout\n"));
    EXPECT_EQ(csv::line({qs("time"), qs("temp, inlet"), qs("temp, inlet status")}),
              qs("time,\"temp, inlet\",\"temp, inlet status\"\n"));
}

TEST(Csv, Timestamps)
{
    const QDate day(2026, 12, 30);
    const QTime time(7, 38, 45, 123);
    EXPECT_EQ(csv::timestamp(QDateTime(day, time, Qt::UTC)), qs("2026-12-30T07:38:45.123Z"));
    EXPECT_EQ(csv::timestamp(QDateTime(day, time, Qt::OffsetFromUTC, 3600)), qs("2026-12-30T07:38:45.123+01:00"));
    // A time without milliseconds still prints .000, so all stamps have the same fractional width.
    EXPECT_EQ(csv::timestamp(QDateTime(day, QTime(7, 38, 45), Qt::OffsetFromUTC, -5 * 3600)),
              qs("2026-12-30T07:38:45.000-05:00"));
    // Local time names its offset, whatever the zone.
    const QString local = csv::timestamp(QDateTime(day, time, Qt::LocalTime));
    EXPECT_TRUE(local.startsWith(qs("2026-12-30T07:38:45.123"))) << local.toStdString();
    // The machine's zone is unknown here, so only the form is checked: a closing Z, or a sign six
    // characters from the end, as in +01:00.
    EXPECT_TRUE(local.endsWith(QLatin1Char('Z')) || local.at(local.size() - 6) == QLatin1Char('+') ||
                local.at(local.size() - 6) == QLatin1Char('-'))
        << local.toStdString();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened from passing for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

TEST(Csv, AppendsUnderOneHeader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(qs("scan.csv"));
    const QStringList header{qs("time"), qs("level"), qs("level status")};
    QString error;
    {
        csv::Log log;
        ASSERT_TRUE(log.open(path, header, error)) << error.toStdString();
        EXPECT_EQ(contents(path), QByteArray("time,level,level status\n")); // there before the first scan
        log.append({qs("t1"), qs("1"), qs("good")});
        // Written by the log's writer thread, flushed at once.
        const output::Report report = log.finish(5000);
        EXPECT_EQ(report.written, 1);
        EXPECT_EQ(report.lost, 0);
        EXPECT_EQ(contents(path), QByteArray("time,level,level status\nt1,1,good\n"));
    }
    {
        // A second log on the same path with the same header adds rows below the old ones and
        // writes no second header.
        csv::Log log;
        ASSERT_TRUE(log.open(path, header, error)) << error.toStdString();
        log.append({qs("t2"), qs("2"), qs("good")});
        // An empty value keeps its place between the commas, giving t3,,timeout.
        log.append({qs("t3"), qs(""), qs("timeout")});
        EXPECT_EQ(log.finish(5000).written, 2);
    }
    EXPECT_EQ(contents(path), QByteArray("time,level,level status\nt1,1,good\nt2,2,good\nt3,,timeout\n"));

    csv::Log other;
    // Differing columns are refused at open, so rows of two layouts never share a file.
    EXPECT_FALSE(other.open(path, {qs("time"), qs("flow"), qs("flow status")}, error));
    EXPECT_EQ(error, path + qs(" holds other columns than these variables; choose another file"));
    // A missing folder is not created; open fails and says why.
    EXPECT_FALSE(other.open(dir.filePath(qs("no/such/folder.csv")), header, error));
    EXPECT_TRUE(error.contains(qs("cannot open for appending"))) << error.toStdString();
}

TEST(Trend, Sparkline)
{
    // Eight evenly spaced values, 0 to 7, hit each of the eight bar heights once, in block
    // characters and in the plain ASCII set.
    Trend rising(8);
    for (int i = 0; i < 8; ++i)
        rising.add(i);
    EXPECT_EQ(rising.render(), QString::fromUtf8("\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588"));
    EXPECT_EQ(rising.render(true), qs("_.-=+*#@"));

    // With no spread between values the lowest bar is drawn. Three values in a trend of four give
    // three characters, without padding.
    Trend flat(4);
    for (int i = 0; i < 3; ++i)
        flat.add(42);
    EXPECT_EQ(flat.render(), QString::fromUtf8("\u2581\u2581\u2581"));

    // NAN leaves a blank and stays out of the scaling: 0 is still the lowest bar and 10 the
    // highest.
    Trend gaps(4);
    gaps.add(0);
    gaps.add(NAN);
    gaps.add(10);
    EXPECT_EQ(gaps.render(true), qs("_ @"));

    // Only the newest three of ten values remain, those for i = 7, 8 and 9: -100, 100, -100, hence
    // low, high, low.
    Trend bounded(3);
    for (int i = 0; i < 10; ++i)
        bounded.add(i % 2 == 0 ? 100 : -100);
    EXPECT_EQ(bounded.render(true), qs("_@_"));
    EXPECT_EQ(Trend(5).render(), QString());
}

} // namespace
