/*
 * Serves many TCP clients from a single poll loop. run gives received bytes to a callback, and
 * flush sends the queued pieces as they fall due, so that one client's delayed answer holds up no
 * other. Each turn works out the nearest deadline, polls up to it, then takes the clients through
 * reading, the silence check, sending and the idle check, in that order, before a new connection
 * is accepted. The queue, its byte count and the times kept per client decide what is polled and
 * who is closed.
 */
#include "client_pool.h"

#include "sockets.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// The longest wait without a look at the deadlines.
constexpr int kLongestWaitMs = 500;

std::chrono::milliseconds ms(int n) { return std::chrono::milliseconds(n); }

} // namespace

ClientPool::ClientPool(int l, const ClientLimits &lim, TrafficCapture &c, bool v, Framing f)
    : listener(l), limits(lim), capture(c), verbose(v), framing(f)
{
    setNonBlocking(listener);
}

ClientPool::~ClientPool()
{
    for (Client &c : clients)
        closeSocket(c.fd);
}

void ClientPool::queue(Client &c, std::vector<Outgoing> pieces)
{
    for (Outgoing &p : pieces) {
        // Due times never fall along a queue, so looking at the front is enough: a piece due at 20
        // ms behind one due at 100 ms is moved to 100 ms.
        if (!c.queued.empty())
            p.due = std::max(p.due, c.queued.back().due);
        c.queuedBytes += p.bytes.size();
        c.queued.push_back(std::move(p));
    }
}

bool ClientPool::flush(Client &c, Clock::time_point now)
{
    while (!c.queued.empty() && c.queued.front().due <= now) {
        const Outgoing &p = c.queued.front();
        // A piece may take several sends; the flag keeps it to one record.
        if (!c.frontRecorded) {
            recordSent(capture, verbose, c.number, p);
            c.frontRecorded = true;
        }
        const long n = sendSome(c.fd, p.bytes.data() + c.sentOfFront, p.bytes.size() - c.sentOfFront);
        if (n > 0) {
            c.sentOfFront += static_cast<std::size_t>(n);
            c.lastProgress = now;
            if (c.sentOfFront == p.bytes.size()) {
                c.queuedBytes -= p.bytes.size();
                c.queued.pop_front();
                c.sentOfFront = 0;
                c.frontRecorded = false;
            }
            continue;
        }
        // A full socket is no failure: the rest of the piece waits for a later turn, from
        // sentOfFront on.
        return n < 0 && lastCallWouldBlock();
    }
    return true;
}

void ClientPool::close(std::list<Client>::iterator c, const char *why)
{
    if (verbose)
        std::fprintf(stderr, "qx768-sim: connection %d closed: %s\n", c->number, why);
    closeSocket(c->fd);
    // Erasing from a list leaves the other iterators valid, so run can close one client and go on
    // through order.
    clients.erase(c);
}

void ClientPool::accept(const OnAccept &onAccept)
{
    const int s = static_cast<int>(::accept(listener, nullptr, nullptr));
    if (s < 0)
        return;
    setNonBlocking(s);
#ifdef _WIN32
    const BOOL yes = TRUE;
#else
    const int yes = 1;
#endif
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes), sizeof yes);
    const Clock::time_point now = Clock::now();
    // When full, the client longest without progress gives way, but only after
    // kIdleBeforeEvictionMs without any; otherwise the newcomer is closed and takes no number.
    if (clients.size() >= static_cast<std::size_t>(limits.maxConnections)) {
        const auto oldest = std::min_element(clients.begin(), clients.end(), [](const Client &a, const Client &b) {
            return a.lastProgress < b.lastProgress;
        });
        if (oldest == clients.end() || now - oldest->lastProgress < ms(kIdleBeforeEvictionMs)) {
            if (verbose)
                std::fprintf(stderr, "qx768-sim: %d connections busy, closing the new one\n", limits.maxConnections);
            closeSocket(s);
            return;
        }
        close(oldest, "idle the longest, for a new connection");
    }
    clients.emplace_back(s, accepted++, framing);
    Client &c = clients.back();
    c.lastByte = c.lastProgress = now;
    onAccept(c);
}

int ClientPool::run(int stopFd, const OnAccept &onAccept, const OnBytes &onBytes, const OnSilence &onSilence)
{
    std::vector<pollfd> fds;
    std::vector<std::list<Client>::iterator> order;
    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + ms(kLongestWaitMs);
        // The stop is slot 0 and the listener slot 1, so order[i] belongs to fds[i + 2].
        fds.assign({pollEntry(stopFd), pollEntry(listener)});
        order.clear();
        for (auto c = clients.begin(); c != clients.end(); ++c) {
            pollfd p = pollEntry(c->fd);
            p.events = 0;
            // A client with too many unsent bytes is not read until some have gone, so that one
            // which asks without taking its answers does not grow its queue on and on.
            if (!c->inputEnded && c->queuedBytes < kMaxQueuedAnswers)
                p.events |= POLLIN;
            if (!c->queued.empty()) {
                // Room to write is asked for only when a piece is due. A socket with room would
                // otherwise end the poll at once, turn after turn, until the due time.
                if (c->queued.front().due <= now)
                    p.events |= POLLOUT;
                else
                    next = std::min(next, c->queued.front().due);
            }
            if (c->partial() && (p.events & POLLIN))
                next = std::min(next, c->lastByte + ms(limits.silenceMs));
            if (limits.idleTimeoutMs > 0 && (c->queued.empty() || c->queued.front().due <= now))
                next = std::min(next, c->lastProgress + ms(limits.idleTimeoutMs));
            fds.push_back(p);
            order.push_back(c);
        }
        // The cast rounds down, so 1 ms is added to keep the wait from ending just short of a
        // deadline.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        const int ready =
            pollSockets(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, kLongestWaitMs)));
        if (ready < 0 && !lastCallWouldBlock()) {
            std::fprintf(stderr, "qx768-sim: poll failed: %s\n", socketErrorText().c_str());
            return 1;
        }
        if (ready > 0 && (fds[0].revents & POLLIN))
            return 0;
        now = Clock::now();
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto c = order[i];
            const short revents = ready > 0 ? fds[i + 2].revents : 0;
            bool ok = true;
            const char *why = "failed";
            if ((fds[i + 2].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR))) {
                std::uint8_t buffer[kReadPerTurn];
                const long n = receiveSome(c->fd, buffer, sizeof buffer);
                if (n > 0) {
                    c->lastByte = now;
                    ok = onBytes(*c, buffer, static_cast<std::size_t>(n));
                    why = "out of step";
                } else if (n == 0 || !lastCallWouldBlock()) {
                    // Answers still to go are sent: a client may end its
                    // side once it has asked.
                    c->inputEnded = true;
                    ok = !c->queued.empty();
                    why = "by the client";
                }
            } else if (revents & (POLLHUP | POLLERR)) {
                ok = false;
                why = "by the client";
            }
            // While reading is held back the missing bytes may already be in the socket, so
            // silence is not counted.
            const bool reading = !c->inputEnded && c->queuedBytes < kMaxQueuedAnswers;
            if (ok && reading && c->partial() && now - c->lastByte >= ms(limits.silenceMs)) {
                ok = onSilence(*c);
                why = "a request cut short";
            }
            if (ok && !c->queued.empty()) {
                ok = flush(*c, now);
                why = "the client is gone";
                // A client that ended its side is kept until its last answer is out, and closed
                // here.
                if (ok && c->inputEnded && c->queued.empty()) {
                    ok = false;
                    why = "by the client";
                }
            }
            // A client waiting for a delayed answer is not idle.
            const bool waiting = !c->queued.empty() && c->queued.front().due > now;
            if (ok && !waiting && limits.idleTimeoutMs > 0 && now - c->lastProgress >= ms(limits.idleTimeoutMs)) {
                ok = false;
                why = "idle";
            }
            if (!ok)
                close(c, why);
        }
        // Comes after the loop over the clients: accepting may evict one, and order would still
        // hold its erased iterator.
        if (ready > 0 && (fds[1].revents & POLLIN))
            accept(onAccept);
    }
}

} // namespace sim
