// Frames of a line another master drives paired into exchanges, and the
// values the exchanges carry decoded by the variables in force.
#include "session/listened_exchanges.h"

#include "address/value_format.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace host;

namespace {

// Plays scripted frames and silences into an ExchangePairer and compares the exchanges that come
// out, then decodes values out of exchanges made by hand. pair() keeps the order of the script,
// ends with finish() and turns each exchange into one line, so a case fixes the number and order
// of the exchanges as well as their status. decode() goes round the pairer and calls
// exchangeValues on a request and reply marked good. Scripts give times in milliseconds, while the
// pairer takes nanoseconds.
constexpr qint64 kMs = 1000000;
constexpr qint64 kTimeoutNs = 1000 * kMs;

// A frame read at `atMs`; an empty one: nothing came up to `atMs`.
struct Seen {
    LineFrame::Role role;
    LineFrame::Check check;
    QByteArray bytes;
    qint64 atMs;
};

// Both helpers mark the frame's check as good; cases with a damaged frame write out the Seen
// themselves.
Seen request(const QByteArray &b, qint64 atMs) { return {LineFrame::Role::Request, LineFrame::Check::Good, b, atMs}; }
Seen reply(const QByteArray &b, qint64 atMs) { return {LineFrame::Role::Reply, LineFrame::Check::Good, b, atMs}; }
// Role and check are fillers here, since pair() looks at the empty bytes first and builds no
// frame.
Seen silence(qint64 atMs) { return {LineFrame::Role::Request, LineFrame::Check::Good, QByteArray(), atMs}; }

// Each exchange as "status: request | reply".
std::vector<std::string> pair(const std::vector<Seen> &seen)
{
    ExchangePairer pairer(kTimeoutNs);
    QList<ListenedExchange> exchanges;
    for (const Seen &s : seen) {
        if (s.bytes.isEmpty()) {
            // idle() gets a point in time, not a length: silence(999) and silence(1001) are both
            // measured from the request at 0.
            exchanges += pairer.idle(s.atMs * kMs);
            continue;
        }
        LineFrame f;
        f.role = s.role;
        f.check = s.check;
        f.bytes = s.bytes;
        // Start and end are the same, so a frame takes no time on the line and the timeout depends
        // on the script's times alone.
        f.startNs = f.endNs = s.atMs * kMs;
        // One frame can end an exchange other than its own: a new request closes the one still
        // waiting, which comes out here ahead of the new one's result.
        exchanges += pairer.frame(f);
    }
    // A request still waiting at the end comes out here; without this call it would be missing
    // from the list.
    exchanges += pairer.finish();
    std::vector<std::string> out;
    for (const ListenedExchange &e : exchanges)
        out.push_back(exchangeText(e).toStdString() + ": " + toHex(e.request) + " | " + toHex(e.reply));
    return out;
}

// Two registers from address 0. The full reply is 3 bytes of head, 4 of data and 2 of CRC, the 9
// bytes that the case of the short reply names.
const QByteArray kRead = withCrc("01 03 00 00 00 02");
const QByteArray kReadReply = withCrc("01 03 04 00 0A 00 0B");

// Must build its text just as pair() does, or no case can match.
std::string line(const char *status, const QByteArray &q, const QByteArray &r)
{
    return std::string(status) + ": " + toHex(q) + " | " + toHex(r);
}

struct PairCase {
    const char *name;
    std::vector<Seen> seen;
    std::vector<std::string> exchanges;
};

// GoogleTest prints a parameter through this function, so a failure shows the case's name and not
// the bytes of the struct.
void PrintTo(const PairCase &c, std::ostream *os) { *os << c.name; }

class Pairing : public ::testing::TestWithParam<PairCase> {};

TEST_P(Pairing, PairsRequestsWithReplies)
{
    EXPECT_EQ(pair(GetParam().seen), GetParam().exchanges);
}

// With the limit at 1000 ms, the silence at 999 leaves the request waiting and the one at 1001
// ends it, so the reply at 1100 is unasked. A second request at 300 ms ends the first as a timeout
// too, well before the limit. A reply from another station does not use up the waiting request,
// which comes out last, from finish(). The short frame is marked as a request and noise, but is
// still taken as the reply to the waiting read. A broadcast waits for no reply.
INSTANTIATE_TEST_SUITE_P(
    Lines, Pairing,
    ::testing::Values(
        PairCase{"good", {request(kRead, 0), reply(kReadReply, 10)}, {line("good", kRead, kReadReply)}},
        PairCase{"exception",
                 {request(kRead, 0), reply(withCrc("01 83 02"), 10)},
                 {line("exception 2 (illegal data address)", kRead, withCrc("01 83 02"))}},
        PairCase{"reply_of_another_byte_count",
                 {request(kRead, 0), reply(withCrc("01 03 02 00 0A"), 10)},
                 {line("bad reply (wrong byte count or echo)", kRead, withCrc("01 03 02 00 0A"))}},
        PairCase{"write_echo_that_differs",
                 {request(withCrc("01 06 00 05 12 34"), 0), reply(withCrc("01 06 00 05 12 35"), 10)},
                 {line("bad reply (wrong byte count or echo)", withCrc("01 06 00 05 12 34"),
                       withCrc("01 06 00 05 12 35"))}},
        PairCase{"reply_with_a_bad_crc",
                 {request(kRead, 0), {LineFrame::Role::Reply, LineFrame::Check::BadCrc, hex("01 03 04 00 0A 00 0B 00 00"), 10}},
                 {line("CRC error", kRead, hex("01 03 04 00 0A 00 0B 00 00"))}},
        PairCase{"reply_cut_short",
                 {request(kRead, 0), {LineFrame::Role::Request, LineFrame::Check::Noise, hex("01 03 04 00"), 10}},
                 {line("wrong length (4 of 9 bytes)", kRead, hex("01 03 04 00"))}},
        PairCase{"no_reply_within_the_timeout",
                 {request(kRead, 0), silence(999), silence(1001), reply(kReadReply, 1100)},
                 {line("timeout", kRead, QByteArray()), line("reply without a request", QByteArray(), kReadReply)}},
        PairCase{"a_request_after_one_without_reply",
                 {request(kRead, 0), request(withCrc("02 03 00 00 00 01"), 300), reply(withCrc("02 03 02 00 07"), 310)},
                 {line("timeout", kRead, QByteArray()),
                  line("good", withCrc("02 03 00 00 00 01"), withCrc("02 03 02 00 07"))}},
        PairCase{"reply_of_another_station",
                 {request(kRead, 0), reply(withCrc("02 03 04 00 0A 00 0B"), 10)},
                 {line("reply without a request", QByteArray(), withCrc("02 03 04 00 0A 00 0B")),
                  line("no reply yet when listening ended", kRead, QByteArray())}},
        PairCase{"broadcast",
                 {request(withCrc("00 06 00 01 00 05"), 0), request(kRead, 50), reply(kReadReply, 60)},
                 {line("no reply expected (broadcast)", withCrc("00 06 00 01 00 05"), QByteArray()),
                  line("good", kRead, kReadReply)}},
        PairCase{"noise_between_exchanges",
                 {{LineFrame::Role::Request, LineFrame::Check::Noise, hex("FF 00"), 0}, request(kRead, 10),
                  reply(kReadReply, 20)},
                 {line("noise", QByteArray(), hex("FF 00")), line("good", kRead, kReadReply)}},
        PairCase{"request_when_listening_ends",
                 {request(kRead, 0)},
                 {line("no reply yet when listening ended", kRead, QByteArray())}}),
    [](const ::testing::TestParamInfo<PairCase> &i) { return std::string(i.param.name); });

// The variables in force, as -v gives them.
QList<Variable> variables(std::initializer_list<const char *> options)
{
    QList<Variable> out;
    for (const char *o : options) {
        Variable v;
        QString error;
        // A text that does not parse fails the test with its reason but does not stop it; the
        // variable is appended all the same.
        EXPECT_TRUE(parseVariableOption(QString::fromLatin1(o), false, v, error)) << o << ": " << error.toStdString();
        out << v;
    }
    return out;
}

// Each value as "NAME@STATION=TEXT".
std::vector<std::string> decode(const QByteArray &q, const QByteArray &r, const QList<Variable> &vars,
                                int defaultStation = -1)
{
    ListenedExchange e;
    e.request = q;
    e.reply = r;
    // Set by hand because exchangeValues gives nothing for an exchange whose outcome is not good.
    e.verdict.outcome = Outcome::Good;
    std::vector<std::string> out;
    for (const ListenedValue &v : exchangeValues(e, vars, defaultStation, false))
        out.push_back(QStringLiteral("%1@%2=%3")
                          .arg(v.value.name)
                          .arg(v.station)
                          .arg(formatValues(v.value.format, v.bytes, v.value.count).join(QLatin1Char(' ')))
                          .toStdString());
    return out;
}

struct DecodeCase {
    const char *name;
    // Both are needed: a read has its address in the request and its data in the reply, a write of
    // several has both in the request.
    QByteArray request, reply;
    std::vector<const char *> variables;
    // Applies to variables without a station of their own. With -1 they match the station 1
    // exchanges here; with 1 they get nothing from a read of station 2, while hr:1:1@2 still does.
    int defaultStation;
    // In the order of the variables, and by address within one. A variable read whole is one
    // entry; one read in part gives an entry for each value that is complete, under that value's
    // own address.
    std::vector<std::string> values;
};

TEST(ListenedValues, DecodedByTheVariablesInForce)
{
    // The read from address 1 holds hr:2 to hr:4, so hr:1:3 gives hr:2 and hr:3 apart, and of
    // hr:3:2:u32 just the first value fits: 0002 0003 is 131075. Words 0001 E240 are 123456, and
    // 0xE2400001 or 3795845121 as cdab. Coils count from the lowest bit: CD is 1100 1101, so coils
    // 20 to 22 are 1 0 1. The second byte, 01, makes coil 28 a 1 and coil 29 a 0. Address 4E20 is
    // 20000, the first register of area 6.
    const DecodeCase cases[] = {
        {"registers read",
         withCrc("01 03 00 00 00 02"), withCrc("01 03 04 00 0A FF F6"), {"hr:1:2:i16"}, -1,
         {"hr:1@1=10 -10"}},
        {"a 32-bit value in its order",
         withCrc("01 03 00 09 00 02"), withCrc("01 03 04 00 01 E2 40"), {"hr:10:1:u32", "hr:10:1:u32-cdab"}, -1,
         {"hr:10@1=123456", "hr:10@1=3795845121"}},
        {"only the values the read holds whole",
         withCrc("01 03 00 01 00 03"), withCrc("01 03 06 00 01 00 02 00 03"), {"hr:1:3", "hr:3:2:u32"}, -1,
         {"hr:2@1=1", "hr:3@1=2", "hr:3@1=131075"}},
        {"another table",
         withCrc("01 04 00 00 00 02"), withCrc("01 04 04 00 0A 00 0B"), {"hr:1:2"}, -1, {}},
        {"another station",
         withCrc("02 03 00 00 00 01"), withCrc("02 03 02 00 0A"), {"hr:1:1"}, 1, {}},
        {"a variable's own station",
         withCrc("02 03 00 00 00 01"), withCrc("02 03 02 00 0A"), {"hr:1:1@2", "hr:1:1@3"}, 1, {"hr:1@2=10"}},
        {"coils read",
         withCrc("01 01 00 13 00 0A"), withCrc("01 01 02 CD 01"), {"coil:20:3", "coil:29:2"}, -1,
         {"coil:20@1=1 0 1", "coil:29@1=0"}},
        {"a single coil written",
         withCrc("01 05 00 AC FF 00"), withCrc("01 05 00 AC FF 00"), {"coil:173:1"}, -1, {"coil:173@1=1"}},
        {"registers written",
         withCrc("01 10 00 01 00 02 04 00 0A 01 02"), withCrc("01 10 00 01 00 02"), {"hr:2:2"}, -1,
         {"hr:2@1=10 258"}},
        {"coils written",
         withCrc("01 0F 00 13 00 0A 02 CD 01"), withCrc("01 0F 00 13 00 0A"), {"coil:28:2"}, -1,
         {"coil:28@1=1 0"}},
        {"an area at an offset",
         withCrc("01 03 4E 20 00 01"), withCrc("01 03 02 12 34"), {"6:1:1:hex"}, -1, {"6:1@1=0x1234"}},
    };
    for (const DecodeCase &c : cases) {
        QList<Variable> vars;
        // variables() takes an initializer list, which cannot be made from a vector, so the
        // options go in one at a time.
        for (const char *v : c.variables)
            vars += variables({v});
        EXPECT_EQ(decode(c.request, c.reply, vars, c.defaultStation), c.values) << c.name;
    }
}

TEST(ListenedValues, NothingFromAnExchangeThatIsNotGood)
{
    ListenedExchange e;
    e.request = withCrc("01 03 00 00 00 01");
    e.reply = withCrc("01 83 02");
    e.verdict.outcome = Outcome::Exception;
    EXPECT_TRUE(exchangeValues(e, variables({"hr:1:1"}), -1, false).isEmpty());
    // Even with a good outcome there is nothing to decode: a read reply carries no address, and
    // the request that would give it is absent.
    e.kind = ListenedExchange::Kind::Unasked;
    e.request.clear();
    e.reply = withCrc("01 03 02 00 0A");
    e.verdict.outcome = Outcome::Good;
    EXPECT_TRUE(exchangeValues(e, variables({"hr:1:1"}), -1, false).isEmpty());
}

} // namespace
