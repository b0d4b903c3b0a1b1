// The TCP clients of a listening socket (Modbus TCP, RTU over TCP), served
// so that none can starve the others: every socket is non-blocking, each
// connection has its own buffers with limits, and a single loop waits on all
// of them and on the stop descriptor at once.
//
//   limit                  value
//   connections            8 (--max-connections); a new one closes the one
//                          idle the longest, if it has been idle 1 s,
//                          else the new one is closed
//   idle timeout           60 s (--idle-timeout): no whole request received
//                          and no byte of an answer taken for that long
//   read per turn          512 bytes per connection, then the next one
//   answers queued         64 KiB per connection: beyond it no more is read
//                          from that connection until its client reads
//
// Answers go out when due (a delay, a replay's timing) without holding any
// other connection.
#ifndef QX768_SIM_CLIENT_POOL_H
#define QX768_SIM_CLIENT_POOL_H

#include "answer_sender.h"
#include "request_framer.h"

#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace sim {

constexpr int kDefaultMaxConnections = 8;
constexpr int kDefaultIdleTimeoutS = 60;
constexpr std::size_t kReadPerTurn = 512;
constexpr std::size_t kMaxQueuedAnswers = 64 * 1024;
// A connection idle for less than this is not closed for a new one.
constexpr int kIdleBeforeEvictionMs = 1000;

struct Client {
    Client(int s, int n, Framing f) : fd(s), number(n), framer(f) {}
    int fd;
    int number; // from 0 in the order accepted, for the capture and the log
    std::vector<std::uint8_t> pending; // Modbus TCP: bytes of a request not yet whole
    RequestFramer framer;              // RTU over TCP
    Clock::time_point lastByte;        // received
    Clock::time_point lastProgress;    // accepted, a whole request, a byte of an answer taken
    std::deque<Outgoing> queued;
    std::size_t queuedBytes = 0;
    std::size_t sentOfFront = 0;
    bool frontRecorded = false;
    bool inputEnded = false; // the client closed its side
    bool partial() const { return !pending.empty() || !framer.idle(); }
};

struct ClientLimits {
    int maxConnections = kDefaultMaxConnections;
    int idleTimeoutMs = kDefaultIdleTimeoutS * 1000; // 0: never
    // A partial request is given up after this much silence (onSilence).
    int silenceMs = 500;
};

class ClientPool {
public:
    // `onBytes`: bytes from a client, to be cut into requests and answered
    // with `queue`; `onSilence`: a client with a partial request fell silent
    // for `silenceMs`. Either returns false to close the connection.
    using OnBytes = std::function<bool(Client &, const std::uint8_t *, std::size_t)>;
    using OnSilence = std::function<bool(Client &)>;
    using OnAccept = std::function<void(Client &)>;

    // `framing`: how each client's framer cuts RTU over TCP.
    ClientPool(int listener, const ClientLimits &limits, TrafficCapture &capture, bool verbose,
               Framing framing = Framing::Rtu);
    ~ClientPool();
    ClientPool(const ClientPool &) = delete;
    ClientPool &operator=(const ClientPool &) = delete;

    // Serves until `stopFd` becomes readable (0) or the wait fails (1).
    int run(int stopFd, const OnAccept &onAccept, const OnBytes &onBytes, const OnSilence &onSilence);
    // Queues the pieces of an answer, each after the ones before it; each
    // is logged and recorded when it goes out.
    void queue(Client &client, std::vector<Outgoing> pieces);

private:
    void accept(const OnAccept &onAccept);
    void close(std::list<Client>::iterator c, const char *why);
    // Writes what is due; false when the connection failed.
    bool flush(Client &c, Clock::time_point now);

    int listener;
    ClientLimits limits;
    TrafficCapture &capture;
    bool verbose;
    Framing framing;
    std::list<Client> clients;
    int accepted = 0;
};

} // namespace sim

#endif
