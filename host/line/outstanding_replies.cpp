#include "line/outstanding_replies.h"

#include "line/rtu_bytes.h"
#include "protocol/functions.h"

#include <algorithm>

namespace host {

namespace {

quint8 u8(const QByteArray &b, int i)
{
    return static_cast<quint8>(b.at(i));
}

bool readFunction(int f)
{
    return f >= 1 && f <= 4;
}

bool writeFunction(int f)
{
    return f == 5 || f == 6 || f == 15 || f == 16;
}

// A write's reply echoes station, function, address and value or quantity.
constexpr int kEchoed = 6;

} // namespace

int OutstandingReplies::frameLength(const QByteArray &head)
{
    if (head.size() < 2)
        return 0;
    const int f = u8(head, 1);
    if (f & 0x80)
        return 5;
    if (writeFunction(f))
        return 8;
    if (!readFunction(f))
        return -1;
    return head.size() < 3 ? 0 : 5 + u8(head, 2);
}

bool OutstandingReplies::crcRight(const QByteArray &frame)
{
    if (frame.size() < 4)
        return false;
    const quint16 crc = crc16Of(frame, frame.size() - 2);
    return u8(frame, frame.size() - 2) == (crc & 0xFF) && u8(frame, frame.size() - 1) == (crc >> 8);
}

// The key of a reply: what tells it from the replies to other requests of
// its station. A read's reply shows station, function and byte count; a
// write's its echo; an exception station and function; a reply to another
// function its length alone.
QByteArray OutstandingReplies::replyKey(const QByteArray &request, int replyLength)
{
    const int f = u8(request, 1);
    if (readFunction(f))
        return request.left(2) + char(replyLength - 5);
    if (writeFunction(f) && request.size() >= kEchoed)
        return request.left(kEchoed);
    return request.left(2) + char(0xFF) + char(replyLength & 0xFF) + char(replyLength >> 8);
}

QByteArray OutstandingReplies::keyOfReply(const QByteArray &reply)
{
    const int f = u8(reply, 1);
    if (f & 0x80)
        return reply.left(2);
    if (readFunction(f))
        return reply.left(3);
    if (writeFunction(f))
        return reply.left(kEchoed);
    const int n = reply.size();
    return reply.left(2) + char(0xFF) + char(n & 0xFF) + char(n >> 8);
}

void OutstandingReplies::sent(const QByteArray &frame, int replyLength, qint64 nowNs)
{
    if (replyLength <= 0 || frame.size() < 2)
        return;
    Station &s = stations[u8(frame, 0)];
    Entry e;
    e.frame = frame;
    e.replyKey = replyKey(frame, replyLength);
    e.exceptionKey = frame.left(2);
    e.exceptionKey[1] = static_cast<char>(u8(frame, 1) | 0x80);
    e.sentNs = nowNs;
    s.pending.push_back(e);
    ++outstanding;
    if (s.pending.size() > kKeptInOrder) {
        const Entry &first = s.pending.front();
        s.older.insert(first.replyKey);
        s.older.insert(first.exceptionKey);
        s.olderSentNs = first.sentNs;
        s.pending.pop_front();
        outstanding = recount();
    }
}

bool OutstandingReplies::sameShape(const QByteArray &request, int replyLength, const QByteArray &reply)
{
    if (request.size() < 2 || reply.size() < 4 || reply.at(0) != request.at(0))
        return false;
    const int f = u8(reply, 1);
    if (f & 0x80)
        return f == (u8(request, 1) | 0x80);
    if (f != u8(request, 1))
        return false;
    if (readFunction(f))
        return u8(reply, 2) == replyLength - 5;
    if (writeFunction(f))
        return request.size() >= kEchoed && reply.size() >= kEchoed &&
               std::equal(reply.constData(), reply.constData() + kEchoed, request.constData());
    return reply.size() == replyLength;
}

OutstandingReplies::Match OutstandingReplies::received(const QByteArray &reply, qint64 nowNs)
{
    Match m;
    if (reply.size() < 4)
        return m;
    const int station = u8(reply, 0);
    Station &s = stations[static_cast<size_t>(station)];
    const QByteArray key = keyOfReply(reply);
    const auto matches = [&](const Entry &e) { return e.replyKey == key || e.exceptionKey == key; };
    size_t first = 0;
    while (first < s.pending.size() && !matches(s.pending[first]))
        ++first;
    const bool older = s.older.contains(key);
    if (first == s.pending.size() && !older)
        return m;
    m.known = true;
    m.station = station;
    answered[static_cast<size_t>(station)] = true;
    // A slave answers one request at a time: it took up this one when it
    // came, or when it had sent its reply before.
    const qint64 since = s.lastReplyNs;
    s.lastReplyNs = nowNs;
    if (older) {
        // It may answer a request whose place in the order is forgotten:
        // nothing is settled by it.
        m.latencyNs = nowNs - qMax(s.olderSentNs, since);
        return m;
    }
    // Its request is one of those that match from `first` on; each of them
    // is the request sent last, or the same frame again, or it is not
    // known whose reply this is.
    m.answersLast = true;
    const QByteArray &last = s.pending.back().frame;
    for (size_t i = first; i < s.pending.size(); ++i)
        if (matches(s.pending[i]) && s.pending[i].frame != last)
            m.answersLast = false;
    m.latencyNs = nowNs - qMax(s.pending[first].sentNs, since);
    // Every request folded away was sent before the one it answers.
    if (!s.older.isEmpty()) {
        s.older.clear();
        outstanding = recount();
    }
    // The slave answers in order: whichever it answers, the requests up to
    // the first that matches are settled. The later copies of an identical
    // frame stay, as it may have answered the first.
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    outstanding -= static_cast<int>(first) + 1;
    return m;
}

bool OutstandingReplies::collides(const QByteArray &frame, int replyLength) const
{
    if (replyLength <= 0 || frame.size() < 2)
        return false;
    const Station &s = stations[u8(frame, 0)];
    const QByteArray key = replyKey(frame, replyLength);
    if (s.older.contains(key))
        return true;
    for (const Entry &e : s.pending)
        if (e.replyKey == key && e.frame != frame)
            return true;
    return false;
}

QByteArray OutstandingReplies::probeFor(const QByteArray &next, int replyLength, int &probeReplyLength) const
{
    if (next.size() < 6)
        return QByteArray();
    const int f = u8(next, 1);
    int read = 0;
    if (readFunction(f))
        read = f;
    else if (f == 5 || f == 15)
        read = 1;
    else if (f == 6 || f == 16)
        read = 3;
    else
        return QByteArray();
    const bool bits = read <= 2;
    const int address = u8(next, 2) << 8 | u8(next, 3);
    const Station &s = stations[u8(next, 0)];
    const QByteArray avoid = replyKey(next, replyLength);
    const int most = bits ? qx768::kMaxReadBits : qx768::kMaxReadRegisters;
    // Bits: each further byte of the reply takes 8 more.
    for (int count = 1; count <= most && address + count - 1 <= 0xFFFF; count += bits ? 8 : 1) {
        QByteArray frame;
        frame.append(next.at(0)).append(static_cast<char>(read));
        frame.append(static_cast<char>(address >> 8)).append(static_cast<char>(address & 0xFF));
        frame.append(static_cast<char>(count >> 8)).append(static_cast<char>(count & 0xFF));
        qx768::appendCrc(frame);
        const int length = 5 + (bits ? (count + 7) / 8 : 2 * count);
        const QByteArray key = replyKey(frame, length);
        bool taken = key == avoid || s.older.contains(key);
        for (const Entry &e : s.pending)
            taken = taken || e.replyKey == key;
        if (!taken) {
            probeReplyLength = length;
            return frame;
        }
    }
    return QByteArray();
}

bool OutstandingReplies::inStep(int station) const
{
    const Station &s = stations[static_cast<size_t>(station & 0xFF)];
    return s.pending.empty() && s.older.isEmpty();
}

void OutstandingReplies::answeredBy(int station, qint64 nowNs)
{
    answered[static_cast<size_t>(station & 0xFF)] = true;
    stations[static_cast<size_t>(station & 0xFF)].lastReplyNs = nowNs;
}

void OutstandingReplies::clear()
{
    for (Station &s : stations)
        s = Station();
    outstanding = 0;
}

// Folded requests count as one each while their keys are kept.
int OutstandingReplies::recount() const
{
    int n = 0;
    for (const Station &s : stations)
        n += static_cast<int>(s.pending.size()) + (s.older.isEmpty() ? 0 : 1);
    return n;
}

} // namespace host
