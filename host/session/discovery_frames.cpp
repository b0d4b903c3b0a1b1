/*
 * Builds the request frames for report server id and read device identification, and turns reply
 * bytes into a verdict plus parsed fields. Both judges take the sent frame along with the reply,
 * because judgeFrame compares the two before any content is parsed. Only a reply that passes there
 * has its inner lengths checked against its size, and the caller's result is written once those
 * checks hold. Nothing here touches the line or keeps state between calls.
 */
#include "session/discovery_frames.h"
#include "protocol/functions.h"

#include "line/rtu_bytes.h"

namespace host {

namespace {

// Station, function, byte count ... CRC.
constexpr int kCountedOverhead = 5;
// Station, function, MEI type, code, conformity, more follows, next object,
// number of objects.
constexpr int kDeviceIdHeader = 8;
constexpr int kCrcLength = 2;

quint8 u8(const QByteArray &b, int i)
{
    // Without the cast a signed char would turn 0xFF into -1, and lengths and flags would compare
    // wrongly.
    return static_cast<quint8>(b.at(i));
}

bool crcRight(const QByteArray &frame)
{
    // Four bytes are station, function and CRC; the size test comes first so that the length
    // passed on cannot go negative.
    return frame.size() >= 4 && qx768::crcFollows(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                                  static_cast<std::uint16_t>(frame.size() - kCrcLength));
}

// Callers whose complaint is about content pass the reply's own size as `expected`, so received
// and expected agree and `detail` carries the reason.
Verdict bad(const QByteArray &reply, int expected, const QString &detail)
{
    Verdict v;
    v.outcome = Outcome::BadReply;
    v.received = reply.size();
    v.expected = expected;
    v.detail = detail;
    return v;
}

Verdict good(const QByteArray &reply)
{
    Verdict v;
    v.outcome = Outcome::Good;
    v.received = v.expected = reply.size();
    return v;
}

// What every reply is judged by before its content: nothing, an exception,
// a CRC, the station and function. Null when the content is to be judged.
bool judgeFrame(const QByteArray &sent, const QByteArray &reply, int minimum, Verdict &v)
{
    // Exceptions are taken out before the length test: one is five bytes long, fewer than the ten
    // a device identification reply needs.
    if (reply.isEmpty() || isExceptionReply(reply)) {
        v = judgeReply(sent, reply, minimum, false, -1);
        return true;
    }
    if (!crcRight(reply)) {
        v = judgeReply(sent, reply, reply.size(), false, -1);
        // A damaged reply that is also too short is reported by its length, not by its CRC.
        if (reply.size() < minimum)
            v.outcome = Outcome::WrongLength;
        return true;
    }
    if (reply.size() < minimum) {
        v = judgeReply(sent, reply, minimum, false, -1);
        return true;
    }
    if (reply.at(0) != sent.at(0) || reply.at(1) != sent.at(1)) {
        v = judgeReply(sent, reply, reply.size(), false, -1);
        return true;
    }
    return false;
}

} // namespace

QByteArray rtuFrame(int station, const QByteArray &pdu)
{
    QByteArray frame;
    frame.append(static_cast<char>(station));
    frame.append(pdu);
    // The CRC covers the station and the whole PDU, so it is appended last.
    qx768::appendCrc(frame);
    return frame;
}

// | request | station, 11, CRC                                        |
// | reply   | station, 11, byte count n, n bytes of data, CRC          |
QByteArray reportServerIdFrame(int station)
{
    return rtuFrame(station, QByteArray(1, static_cast<char>(qx768::kFunctionReportServerId)));
}

Verdict judgeReportServerId(const QByteArray &sent, const QByteArray &reply, ServerId &id)
{
    Verdict v;
    if (judgeFrame(sent, reply, kCountedOverhead, v))
        return v;
    const int n = u8(reply, 2);
    // The size must match exactly: with n = 4 the reply is 5 + 4 = 9 bytes, and 8 or 10 give
    // WrongLength. `id` is then left as it was.
    if (reply.size() != kCountedOverhead + n) {
        v.outcome = Outcome::WrongLength;
        v.received = reply.size();
        v.expected = kCountedOverhead + n;
        return v;
    }
    id.data = reply.mid(3, n);
    return good(reply);
}

// | request | station, 2B, 0E, code, object id, CRC                          |
// | reply   | station, 2B, 0E, code, conformity, more follows (00 or FF),    |
// |         | next object id, n objects, then n times: id, length, value;    |
// |         | CRC                                                            |
QByteArray deviceIdFrame(int station, int code, int object)
{
    QByteArray pdu;
    pdu.append(static_cast<char>(qx768::kFunctionEncapsulatedInterface)).append(static_cast<char>(qx768::kMeiDeviceIdentification));
    pdu.append(static_cast<char>(code)).append(static_cast<char>(object));
    return rtuFrame(station, pdu);
}

Verdict judgeDeviceId(const QByteArray &sent, const QByteArray &reply, DeviceIdReply &out)
{
    Verdict v;
    if (judgeFrame(sent, reply, kDeviceIdHeader + kCrcLength, v))
        return v;
    if (u8(reply, 2) != qx768::kMeiDeviceIdentification)
        return bad(reply, reply.size(), QStringLiteral("MEI type %1").arg(u8(reply, 2)));
    if (sent.size() > 3 && reply.at(3) != sent.at(3))
        return bad(reply, reply.size(), QStringLiteral("read device id code %1").arg(u8(reply, 3)));
    const int more = u8(reply, 5);
    if (more != 0 && more != 0xFF)
        return bad(reply, reply.size(), QStringLiteral("more follows %1").arg(more, 2, 16, QLatin1Char('0')));
    // Collected in a local and copied to `out` at the end, so a reply refused halfway through its
    // objects leaves the caller's struct unchanged.
    DeviceIdReply r;
    r.code = u8(reply, 3);
    r.conformity = u8(reply, 4);
    r.moreFollows = more == 0xFF;
    r.nextObject = u8(reply, 6);
    const int n = u8(reply, 7);
    // Objects may fill the reply up to its CRC. One object with a 3-byte value makes 15 bytes:
    // `end` is 13, and `at` goes from 8 to 8 + 2 + 3 = 13.
    const int end = reply.size() - kCrcLength;
    int at = kDeviceIdHeader;
    for (int k = 0; k < n; ++k) {
        // The first test guards the second, which reads the length byte at `at + 1`. A length of
        // zero passes and gives an empty value.
        if (at + 2 > end || at + 2 + u8(reply, at + 1) > end)
            return bad(reply, reply.size(), QStringLiteral("object %1 of %2 runs past the end").arg(k + 1).arg(n));
        r.objects.append({u8(reply, at), reply.mid(at + 2, u8(reply, at + 1))});
        at += 2 + u8(reply, at + 1);
    }
    if (at != end)
        return bad(reply, reply.size(), QStringLiteral("%1 bytes after the last object").arg(end - at));
    out = r;
    return good(reply);
}

QString deviceObjectName(int object)
{
    static const char *const names[] = {"vendor name",  "product code", "revision",        "vendor URL",
                                        "product name", "model name",   "application name"};
    return object >= 0 && object < 7 ? QLatin1String(names[object]) : QString();
}

bool stationAnswered(const Verdict &verdict)
{
    // Exceptions 10 and 11 are a gateway's: the station behind it did not answer.
    constexpr int kGatewayPathUnavailable = 10, kGatewayTargetFailed = 11;
    // Any other exception counts as an answer, since a refusal also shows that something is there;
    // so does a reply that was judged bad.
    if (verdict.outcome == Outcome::Exception)
        return verdict.exceptionCode != kGatewayPathUnavailable && verdict.exceptionCode != kGatewayTargetFailed;
    return verdict.outcome != Outcome::Timeout && verdict.outcome != Outcome::NeverRead &&
           verdict.outcome != Outcome::LineDown;
}

QString printableText(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes) {
        const auto b = static_cast<quint8>(c);
        // The backslash is escaped too, as \x5c, so that a literal \x in the data cannot be
        // mistaken for an escape.
        if (b >= 0x20 && b < 0x7F && b != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace host
