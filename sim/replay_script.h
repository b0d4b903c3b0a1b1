// A capture turned into what a slave replays: each request with what the
// slave sent after it, until the next request on the same line or
// connection (nothing: silence), with each piece's delay after the request.
// Frames are kept in RTU form, the Modbus TCP ones converted (unit id, PDU
// and the CRC-16, the transaction id left out), so that a capture of either
// kind of line is replayed on either.
//
// Where a record says no direction (a pcap file of an RTU line), a record
// is taken as the reply to the request before it when that request has no
// reply yet and the record has its station and function (or the function
// with the exception bit); a record equal to the request is its reply only
// for functions 5 and 6, whose replies repeat the request. Anything else is
// a request.
#ifndef QX768_SIM_REPLAY_SCRIPT_H
#define QX768_SIM_REPLAY_SCRIPT_H

#include "capture/capture_reader.h"

#include <map>

namespace capture {

struct ReplyPiece {
    Bytes bytes;
    std::uint64_t delayUs = 0; // after the request
};

struct CapturedExchange {
    Bytes request;
    std::vector<ReplyPiece> reply; // empty: the slave said nothing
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
// end).
class ReplayTable {
public:
    ReplayTable(const std::vector<CapturedExchange> &exchanges, bool inOrder);
    // Null for a request the capture never had.
    const CapturedExchange *answer(const Bytes &request);
    std::size_t requests() const { return byRequest.size(); }

private:
    struct Seen {
        std::vector<CapturedExchange> occurrences;
        std::size_t next = 0;
    };
    bool inOrder;
    std::map<Bytes, Seen> byRequest;
};

} // namespace capture

#endif
