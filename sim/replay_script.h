// A capture turned into what a slave replays: each request with what the
// slave sent after it, until the next request on the same line or
// connection (nothing: silence), with each piece's delay after the request.
// Frames are kept in RTU form, the Modbus TCP ones converted (unit id, PDU
// and the CRC-16, the transaction id left out), so that a capture of either
// kind of line is replayed on either.
//
// Where a record says no direction (a pcap file of an RTU line), a record
// is taken as the reply to the request before it when that request has no
// reply yet, the record has its station and function (or the function with
// the exception bit), and it has the reply's shape: the length the
// request's quantity gives a read's reply (its byte count with it), the
// echo of a single write, the 8 bytes of a multiple write's. A record that
// is not of that shape but is a whole request of its own is a request (the
// next one after a request that got no reply); one of neither shape (cut
// short or changed on the line) is still the reply. A record equal to the
// request is its reply only for functions 5, 6 and 22, whose replies
// repeat the request. Anything else is a request.
#ifndef QX768_SIM_REPLAY_SCRIPT_H
#define QX768_SIM_REPLAY_SCRIPT_H

#include "capture/capture_reader.h"

#include <map>
#include <optional>
#include <unordered_map>

namespace capture {

struct ReplyPiece {
    Bytes bytes;
    std::uint64_t delayUs = 0; // after the request
};

struct CapturedExchange {
    Bytes request;
    std::vector<ReplyPiece> reply; // empty: the slave said nothing
    std::uint64_t sequence = 0;    // the request's place among the capture's
};

// Frames in file order, exchanges out as each is complete (the next request
// on its line came, or the capture ended), each numbered by its request's
// place. Holds only what is still open: one exchange and one partial Modbus
// TCP frame per line and direction.
class ExchangeBuilder {
public:
    void add(const CapturedFrame &frame, std::vector<CapturedExchange> &done);
    void finish(std::vector<CapturedExchange> &done);

private:
    struct Event;
    void event(Event &&e, std::vector<CapturedExchange> &done);

    struct Pending {
        Bytes bytes;
        std::uint64_t since = 0;
    };
    struct Open {
        CapturedExchange exchange;
        std::uint64_t timeUs = 0;
    };
    using LineId = std::pair<int, int>; // interface and stream
    std::map<std::pair<LineId, int>, Pending> streams;
    std::map<LineId, Open> openOn;
    std::uint64_t requests = 0;
};

std::vector<CapturedExchange> exchangesOf(const std::vector<CapturedFrame> &frames);

// The RTU form of a Modbus TCP frame (unit id, PDU, CRC); empty when it is
// shorter than a header and a function code.
Bytes rtuFromAdu(const Bytes &adu);
// The Modbus TCP frame of an RTU frame (CRC left out) with the given
// transaction id; empty when it is shorter than station, function and CRC.
Bytes aduFromRtu(const Bytes &rtu, std::uint16_t transactionId);

// Which captured reply answers a request: the one after the latest
// occurrence of the same request bytes, or, in order, the one after the
// n-th occurrence for the n-th time it comes (the last again past the
// end). Compact: each distinct frame is held once, an occurrence is two
// numbers and a piece a frame and its delay; without the order only the
// latest occurrence of each request is kept, and a frame no longer used is
// let go.
class ReplayTable {
public:
    explicit ReplayTable(bool inOrder);
    ReplayTable(const std::vector<CapturedExchange> &exchanges, bool inOrder);
    void add(const CapturedExchange &exchange);
    // Nothing for a request the capture never had.
    std::optional<std::vector<ReplyPiece>> answer(const Bytes &request);
    std::size_t requests() const { return byRequest.size(); }
    // The bytes of the distinct frames held.
    std::uint64_t frameBytes() const { return heldBytes; }

private:
    struct BytesHash {
        std::size_t operator()(const Bytes &b) const;
    };
    struct Piece {
        const Bytes *bytes;
        std::uint64_t delayUs;
    };
    struct Occurrence {
        std::uint64_t sequence;
        std::uint32_t first, count; // in `pieces`
    };
    struct Seen {
        std::vector<Occurrence> occurrences;
        std::size_t next = 0;
    };
    const Bytes *intern(const Bytes &b);
    void release(const Bytes *b);

    bool inOrder;
    std::unordered_map<Bytes, std::uint64_t, BytesHash> frames; // each with its number of uses
    std::uint64_t heldBytes = 0;
    std::vector<Piece> pieces;
    std::unordered_map<const Bytes *, Seen> byRequest;
};

} // namespace capture

#endif
