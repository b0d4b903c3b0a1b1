// What --listen prints of an exchange: the trace's lines with the values
// under them, one JSON object, and the summary's counts.
#include "present/listen_output.h"

#include "support/frames.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace host;

namespace {

// Builds listened exchanges and compares the text, the JSON and the summary made of them with
// whole expected strings. readOf sends a request and its reply through an ExchangePairer, takes
// the exchange that comes out and decodes one variable from it, so the text and JSON checks also
// rest on the pairing and the decoding. withoutTimes then blanks the clock fields, which would
// differ from run to run. The timeout and the summary need no frames and use exchanges filled in
// by hand.
ListenedRecord readOf(const QByteArray &request, const QByteArray &reply, const char *variable)
{
    ListenedRecord r;
    r.exchange.request = request;
    r.exchange.reply = reply;
    // The timeout is in nanoseconds, so this is one second.
    ExchangePairer pairer(1000000000);
    LineFrame q, a;
    q.bytes = request;
    a.bytes = reply;
    a.role = LineFrame::Role::Reply;
    // q keeps its default role, which has to be the request's for the reply to find something to
    // answer.
    pairer.frame(q);
    // value(0) gives a default exchange when the pairer returns nothing, so a failed pairing shows
    // up as a text that differs and not as an index out of range.
    r.exchange = pairer.frame(a).value(0);
    Variable v;
    QString error;
    EXPECT_TRUE(parseVariableOption(QString::fromLatin1(variable), false, v, error));
    r.values = exchangeValues(r.exchange, {v}, -1, false);
    return r;
}

// The times are the machine's local ones: left out.
QString withoutTimes(const QByteArray &text)
{
    // The first pattern takes the blank after the time with it and puts it back. The second also
    // takes the quotes around the value, so request_time and reply_time both end as a bare T.
    return QString::fromUtf8(text)
        .replace(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ")), QStringLiteral("T "))
        .replace(QRegularExpression(QStringLiteral("_time\":\"[^\"]*\"")), QStringLiteral("_time\":T"));
}

TEST(ListenOutput, TraceLinesWithTheValuesUnderThem)
{
    // The reply holds 00 0A and FF F6. As i16 the first is 10 and the second 65526 - 65536 = -10;
    // request address 0 is hr:1.
    const ListenedRecord good = readOf(withCrc("01 03 00 00 00 02"), withCrc("01 03 04 00 0A FF F6"), "hr:1:2:i16");
    QByteArray text;
    appendListenedText(good, text);
    EXPECT_EQ(withoutTimes(text), QStringLiteral("T tx 01 03 00 00 00 02 C4 0B\n"
                                                 "T rx 01 03 04 00 0A FF F6 1B 87  good\n"
                                                 "    hr:1 = 10 -10\n"));

    ListenedRecord timeout;
    timeout.exchange.kind = ListenedExchange::Kind::NoReply;
    timeout.exchange.request = withCrc("05 03 00 00 00 01");
    timeout.exchange.verdict.outcome = Outcome::Timeout;
    text.clear();
    appendListenedText(timeout, text);
    // With no reply there is no rx line, so the outcome closes the tx line and no value line
    // follows.
    EXPECT_EQ(withoutTimes(text), QStringLiteral("T tx 05 03 00 00 00 01 85 8E  timeout\n"));
}

TEST(ListenOutput, OneJsonObjectAnExchange)
{
    QByteArray json;
    appendListenedJson(readOf(withCrc("01 03 00 00 00 02"), withCrc("01 03 04 00 0A FF F6"), "hr:1:2:i16"), false, json);
    // The comparison is of the text, so the order of the keys counts: it is alphabetical, in the
    // nested value object too.
    EXPECT_EQ(withoutTimes(json),
              QStringLiteral("{\"detail\":\"good\",\"function\":3,\"reply\":\"01 03 04 00 0A FF F6 1B 87\",\"reply_time\":T,"
                             "\"request\":\"01 03 00 00 00 02 C4 0B\",\"request_time\":T,\"station\":1,\"status\":\"good\","
                             "\"values\":[{\"address\":1,\"area\":7,\"format\":\"i16\",\"modbus\":\"hr:1\",\"name\":\"hr:1\","
                             "\"station\":1,\"values\":[10,-10]}]}\n"));
    // The append functions add to what is there, so the buffer is emptied before the second
    // object.
    json.clear();
    // The reply's function byte is 83, yet the object gives function 3, the one asked for. The
    // values stay as an empty list, and the exception's number and name come in as keys of their
    // own.
    appendListenedJson(readOf(withCrc("01 03 00 00 00 02"), withCrc("01 83 02"), "hr:1:2"), false, json);
    EXPECT_EQ(withoutTimes(json),
              QStringLiteral("{\"detail\":\"exception 2 (illegal data address)\",\"exception\":2,"
                             "\"exception_name\":\"illegal data address\",\"function\":3,\"reply\":\"01 83 02 C0 F1\","
                             "\"reply_time\":T,\"request\":\"01 03 00 00 00 02 C4 0B\",\"request_time\":T,\"station\":1,"
                             "\"status\":\"exception\",\"values\":[]}\n"));
}

TEST(ListenOutput, SummaryCountsEachKindOnce)
{
    ListenCounts counts;
    // Kind and outcome are all that is set here, so the counts have to come from these two and not
    // from the frames' bytes.
    const auto seen = [&](ListenedExchange::Kind kind, Outcome outcome) {
        ListenedExchange e;
        e.kind = kind;
        e.verdict.outcome = outcome;
        counts.count(e);
    };
    seen(ListenedExchange::Kind::Answered, Outcome::Good);
    seen(ListenedExchange::Kind::Answered, Outcome::Good);
    seen(ListenedExchange::Kind::Answered, Outcome::Exception);
    seen(ListenedExchange::Kind::Answered, Outcome::CrcError);
    seen(ListenedExchange::Kind::NoReply, Outcome::Timeout);
    seen(ListenedExchange::Kind::Broadcast, Outcome::NeverRead);
    seen(ListenedExchange::Kind::Noise, Outcome::WrongLength);
    // The 9 frames add up as 4 requests, 3 replies with a good CRC, the unanswered request and the
    // broadcast. The reply with the CRC error and the noise appear in their own counts; that
    // reply's exchange is still one of the 4 pairs.
    EXPECT_EQ(counts.summary(), QStringLiteral("9 frames, 4 pairs (2 good, 1 exception, 0 bad replies), 1 without a "
                                               "reply, 1 broadcast, 0 replies without a request, 1 CRC error, 1 noise"));
}

} // namespace
