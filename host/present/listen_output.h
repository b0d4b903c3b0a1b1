// What --listen prints of each exchange it saw: the lines of --trace (the
// request as "tx", the reply as "rx", as the master sent and received them,
// the verdict after the frame that ends the exchange) with the values
// under them; or, with --json, one object an exchange. And the counts of
// the summary at the end.
#ifndef QX768_HOST_LISTEN_OUTPUT_H
#define QX768_HOST_LISTEN_OUTPUT_H

#include "session/listened_exchanges.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace host {

// An exchange with its values and the wall-clock times (milliseconds since
// the epoch) of its frames.
struct ListenedRecord {
    ListenedExchange exchange;
    QList<ListenedValue> values;
    qint64 requestMs = 0, replyMs = 0;
};

// The trace's lines, each ending in a newline, appended to `out`.
void appendListenedText(const ListenedRecord &record, QByteArray &out);
// One line of JSON (keys in alphabetical order), newline included,
// appended to `out`.
void appendListenedJson(const ListenedRecord &record, bool zeroBased, QByteArray &out);

struct ListenCounts {
    qint64 frames = 0;    // good frames
    qint64 pairs = 0;     // requests that got a reply, whatever it was
    qint64 good = 0;
    qint64 exceptions = 0;
    qint64 badReplies = 0; // replies of the wrong length or shape
    qint64 noReply = 0;
    qint64 broadcasts = 0;
    qint64 unasked = 0;
    qint64 crcErrors = 0;
    qint64 noise = 0;

    void count(const ListenedExchange &exchange);
    // "412 frames, 205 pairs (203 good, 2 exceptions, 0 bad replies), 1
    // without a reply, 0 broadcasts, 0 replies without a request, 1 CRC
    // error, 0 noise".
    QString summary() const;
};

} // namespace host

#endif
