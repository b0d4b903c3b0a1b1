// The options of qx768-poll's HTTP face (--http and its companions), parsed
// with the rest of the command line.
#ifndef QX768_HOST_HTTP_OPTIONS_H
#define QX768_HOST_HTTP_OPTIONS_H

#include <QByteArray>
#include <QString>

namespace host {

struct HttpOptions {
    QString address;          // empty: no HTTP
    int port = 0;
    bool writes = false;      // --http-writes: the variables marked writable may be written
    QString tokenFile;        // --http-token-file: the write token, else one is made and printed
    int trendMinutes = 10;    // --http-trend
    bool enabled() const { return !address.isEmpty(); }
};

// ADDR:PORT, [ADDR]:PORT (IPv6 in brackets), :PORT or PORT; the address
// is 127.0.0.1 unless given. False with a one-line message.
bool parseHttpAddress(const QString &text, HttpOptions &http, QString &error);

// The write token compared in a time that does not depend on where the two
// differ, nor on the given one's length. An empty expected token matches
// nothing.
bool tokenMatches(const QByteArray &expected, const QByteArray &given);

} // namespace host

#endif
