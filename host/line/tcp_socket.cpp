/*
 * Opens and runs a non-blocking TCP connection on plain sockets, with one set of small helpers for
 * Winsock and one for POSIX so that the code after them is the same for both. Connecting resolves
 * the name and tries its addresses in turn under one shared time limit. Received bytes go through
 * a single fixed buffer: waiting fills it when it is empty, and the read calls take from it. A
 * read or write that finds the connection gone sets `closed`, which stops further traffic and is
 * what the loss query reports.
 */
#include "line/tcp_socket.h"

#include <QElapsedTimer>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <mutex>

namespace host {

namespace tcp_socket {

namespace {

constexpr int kReadChunk = Connection::kChunk;
// A floor for the connect wait: a response timeout of 500 ms still gives 3000 ms, one of 5000 ms
// stays 5000.
constexpr int kConnectAtLeastMs = 3000;

#ifdef _WIN32
using Handle = SOCKET;
constexpr Handle kNone = INVALID_SOCKET;
int lastError() { return WSAGetLastError(); }
// These codes also mean that a non-blocking connect has started and is still under way.
bool wouldBlock(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
bool interrupted(int e) { return e == WSAEINTR; }
void closeHandle(Handle h) { closesocket(h); }
bool setNonBlocking(Handle h)
{
    u_long on = 1;
    return ioctlsocket(h, FIONBIO, &on) == 0;
}
// Winsock is started once for the process; Qt no longer does it for us.
bool startWinsock()
{
    static std::once_flag once;
    static bool started = false;
    // `started` keeps the result, so later connections see a failed start too.
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}
// Waits up to `ms` for the socket to be readable (or writable); false on
// a timeout. select() takes one socket on every Windows.
bool waitFor(Handle h, bool write, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(h, &set);
    // Winsock reports a failed connect in this set, not as writable; without it a refused
    // connection would look like a timeout.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(h, &failed);
    // Seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
    return n > 0;
}
#else
using Handle = int;
constexpr Handle kNone = -1;
int lastError() { return errno; }
bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS; }
bool interrupted(int e) { return e == EINTR; }
void closeHandle(Handle h) { ::close(h); }
bool setNonBlocking(Handle h)
{
    const int flags = fcntl(h, F_GETFL, 0);
    return flags >= 0 && fcntl(h, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool startWinsock() { return true; }
bool waitFor(Handle h, bool write, int ms)
{
    // poll() also returns for an error or a hang-up, so true means only that the next call on the
    // socket will not block; that call tells the outcome.
    pollfd p{h, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    int n;
    do
        n = ::poll(&p, 1, ms < 0 ? 0 : ms);
    while (n < 0 && errno == EINTR);
    return n > 0;
}
#endif

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL; // a closed peer is an error, not SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

// The header keeps the handle as an integer wide enough for either system's type, and so needs no
// socket headers.
Handle handleOf(std::intptr_t fd)
{
    return static_cast<Handle>(fd);
}

// The system's text, without the full stop Windows ends it with.
QString errorText(int code)
{
    QString text = qt_error_string(code).trimmed();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// One address tried: the connected socket, or kNone with `code` set.
Handle connectTo(const addrinfo *a, int timeoutMs, int &code)
{
    const Handle h = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (h == kNone) {
        code = lastError();
        return kNone;
    }
    // Must come before the connect, which would otherwise block for as long as the system likes,
    // whatever `timeoutMs` says.
    if (!setNonBlocking(h)) {
        code = lastError();
        closeHandle(h);
        return kNone;
    }
    if (::connect(h, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
        code = lastError();
        if (!wouldBlock(code)) {
            closeHandle(h);
            return kNone;
        }
        if (!waitFor(h, true, timeoutMs)) {
#ifdef _WIN32
            code = WSAETIMEDOUT;
#else
            code = ETIMEDOUT;
#endif
            closeHandle(h);
            return kNone;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A socket turns writable when the connect fails as well as when it succeeds; SO_ERROR
        // tells the two apart.
        if (getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0 || error != 0) {
            code = error != 0 ? error : lastError();
            closeHandle(h);
            return kNone;
        }
    }
    const int on = 1;
    setsockopt(h, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    return h;
}

} // namespace

std::unique_ptr<Connection> Connection::connect(const LineSettings &settings, QString &error)
{
    const auto fail = [&](const QString &why) {
        error = QStringLiteral("cannot connect to %1: %2").arg(describe(settings), why);
        return nullptr;
    };
    if (!startWinsock())
        return fail(QStringLiteral("Winsock did not start"));
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are accepted.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const QByteArray host = settings.tcpHost.toUtf8();
    const QByteArray port = QByteArray::number(settings.tcpPort);
    const int resolved = getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (resolved != 0 || found == nullptr)
        return fail(QStringLiteral("host not found"));
    // The wait covers every address of the name together.
    const int timeoutMs = qMax(settings.responseTimeoutMs, kConnectAtLeastMs);
    QElapsedTimer clock;
    clock.start();
    int code = 0;
    Handle h = kNone;
    for (const addrinfo *a = found; a != nullptr && h == kNone; a = a->ai_next) {
        // With 3000 ms in all, a first address that fails after 1200 leaves 1800 for the second.
        // `code` keeps the error of the last one tried.
        const int left = timeoutMs - static_cast<int>(clock.elapsed());
        if (left <= 0)
            break;
        h = connectTo(a, left, code);
    }
    freeaddrinfo(found);
    if (h == kNone)
        return fail(errorText(code));
    // The constructor is private, so make_unique cannot call it. From here the connection owns the
    // handle and its destructor closes it.
    return std::unique_ptr<Connection>(new Connection(static_cast<std::intptr_t>(h)));
}

Connection::~Connection()
{
    closeHandle(handleOf(fd));
}

bool Connection::fill()
{
    // Only an empty buffer is filled: it never holds more than a chunk.
    readAt = end = 0;
    int got;
    do
        got = static_cast<int>(::recv(handleOf(fd), buffer, kReadChunk, 0));
    while (got < 0 && interrupted(lastError()));
    if (got > 0)
        end = got;
    // Zero bytes means the peer has ended its side. Having nothing to read just now is no loss, so
    // the connection stays open.
    if (got == 0 || (got < 0 && !wouldBlock(lastError())))
        closed = true;
    return got > 0;
}

bool Connection::waitReadable(int ms)
{
    // Buffered bytes come before the check for a closed connection, so what arrived ahead of the
    // close can still be read.
    if (buffered() > 0)
        return true;
    if (closed)
        return false;
    // A look is one read; a wait is one poll before it.
    if (ms > 0 && !waitFor(handleOf(fd), false, ms))
        return false;
    return fill();
}

QByteArray Connection::read(qint64 most)
{
    QByteArray out;
    readInto(out, most);
    return out;
}

void Connection::readInto(QByteArray &out, qint64 most)
{
    // With 10 bytes buffered and `most` 4, four are taken and six stay for the next call; a zero
    // or negative `most` takes nothing.
    const int n = static_cast<int>(qMin(most, buffered()));
    if (n <= 0)
        return;
    out.append(buffer + readAt, n);
    readAt += n;
}

QByteArray Connection::peek(qint64 most) const
{
    const int n = static_cast<int>(qMin(most, buffered()));
    // A copy, so it stays valid when the buffer is filled again.
    return n > 0 ? QByteArray(buffer + readAt, n) : QByteArray();
}

void Connection::write(const QByteArray &bytes, int timeoutMs)
{
    const char *p = bytes.constData();
    int left = bytes.size();
    while (left > 0 && !closed) {
        // The socket may take only part: of 300 bytes it takes 200, `p` moves on and the loop
        // offers the other 100.
        const int n = static_cast<int>(::send(handleOf(fd), p, left, kSendFlags));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        const int e = lastError();
        if (n < 0 && interrupted(e))
            continue;
        if (n < 0 && !wouldBlock(e)) {
            closed = true;
            return;
        }
        // The socket's buffer is full: wait until it takes more.
        if (!waitFor(handleOf(fd), true, timeoutMs))
            return;
    }
}

bool Connection::lost(QString &why) const
{
    // `closed` is set only by a read or a write, so a loss shows after the next one of these, not
    // at the moment it happens.
    if (!closed)
        return false;
    why = QStringLiteral("the peer closed the connection");
    return true;
}

QString describe(const LineSettings &settings)
{
    return QStringLiteral("%1:%2").arg(settings.tcpHost).arg(settings.tcpPort);
}

} // namespace tcp_socket

} // namespace host
