#include "cli/http_options.h"

#include <QCryptographicHash>
#include <QHostAddress>

namespace host {

bool parseHttpAddress(const QString &text, HttpOptions &http, QString &error)
{
    QString host = QStringLiteral("127.0.0.1");
    QString port = text;
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        port = text.mid(colon + 1);
        const QString given = text.left(colon);
        if (given.startsWith(QLatin1Char('[')) && given.endsWith(QLatin1Char(']')))
            host = given.mid(1, given.size() - 2);
        else if (!given.isEmpty())
            host = given;
    }
    bool ok = false;
    const int p = port.toInt(&ok);
    // A name would be looked up by the server library at start; only
    // addresses are taken, so that what is bound is what was typed.
    QHostAddress address;
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    if (!ok || p < 1 || p > 65535 || !address.setAddress(host) || (host.contains(QLatin1Char(':')) && colon >= 0 &&
                                                                    !text.startsWith(QLatin1Char('[')))) {
        error = QStringLiteral("--http: '%1' is not ADDR:PORT (an IP address and a port from 1 to 65535; "
                               "127.0.0.1 unless given)")
                    .arg(text);
        return false;
    }
    http.address = host;
    http.port = p;
    return true;
}

bool tokenMatches(const QByteArray &expected, const QByteArray &given)
{
    // Both hashed first: equal lengths, so the loop's time says nothing.
    const QByteArray a = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int k = 0; k < a.size(); ++k)
        diff |= static_cast<unsigned char>(a.at(k) ^ b.at(k));
    return diff == 0 && !expected.isEmpty();
}

} // namespace host
