// What became of one exchange, as the user is told it: in the trace, in the
// statistics, and as the status of the values that the exchange read.
#ifndef QX768_HOST_VERDICT_H
#define QX768_HOST_VERDICT_H

#include <QByteArray>
#include <QString>

namespace host {

enum class Outcome {
    NeverRead,   // no reply judged yet
    Good,
    Timeout,     // nothing came
    Exception,   // a Modbus exception reply
    CrcError,
    WrongLength,
    BadReply,    // right checksum, but not the reply to this request (station, function, count, echo)
    LineDown,    // the line is lost; the last values are stale
    Demoted,     // the station gave up too often: not asked until the time in `detail`
};

struct Verdict {
    Outcome outcome = Outcome::NeverRead;
    int exceptionCode = 0;
    int received = 0, expected = 0; // bytes, for a wrong length
    QString detail;                 // what was wrong with a bad reply
};

// Judges the reply to `sent` by the driver's result code and, for a failure,
// by the bytes: the driver's verdict decides good or not, the bytes say why.
Verdict judgeReply(const QByteArray &sent, const QByteArray &reply, int replyLength, bool recordFraming, int code);

// "illegal data address" for 2, ...; "exception N" for a code Modbus does not name.
QString exceptionName(int code);
// "good", "timeout", "exception 2 (illegal data address)", "CRC error",
// "wrong length (3 of 7 bytes)", "bad reply (wrong station 2)", ...
QString verdictText(const Verdict &verdict);
// A value's status: the verdict's text, then ", stale since T" when it was
// good at T (`staleTime`, HH:mm:ss.zzz; empty for none). Given a `width`,
// the first that fits of: an exception's name in fewer words ("exception 11
// (gateway target)"), "since" for "stale since", the verdict without its
// parenthesised detail ("exception 11", "wrong length"), the time left out.
QString statusLine(const Verdict &verdict, const QString &staleTime, int width = -1);
// The status field of JSON: good, timeout, exception, crc_error,
// wrong_length, bad_reply, never_read, line_down.
QString outcomeKey(Outcome outcome);

} // namespace host

#endif
