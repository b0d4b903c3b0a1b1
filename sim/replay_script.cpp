#include "replay_script.h"

#include "capture/byte_order.h"

#include "protocol/crc16.h"
#include "protocol/functions.h"

namespace capture {

namespace {

// MBAP header: transaction id, protocol id, length (of unit id and PDU),
// unit id; the PDU follows.
constexpr std::size_t kMbapLengthAt = 4;
constexpr std::size_t kMbapUnitAt = 6;
constexpr std::size_t kMbapLengthCovers = 6;
constexpr std::uint32_t kShortestMbapLength = 2;  // unit id, function
constexpr std::uint32_t kLongestMbapLength = 254; // unit id, 253 bytes of PDU
constexpr std::size_t kCrcLength = 2;
constexpr std::size_t kShortestRtu = 4;

void appendCrc(Bytes &b)
{
    const std::uint16_t c = qx768::crc16(b.data(), static_cast<std::uint16_t>(b.size()));
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
}

bool looksLikeReply(const Bytes &request, const Bytes &frame)
{
    if (request.size() < 2 || frame.size() < 2 || frame[0] != request[0] ||
        (frame[1] & ~qx768::kExceptionBit) != request[1])
        return false;
    return frame != request || request[1] == qx768::kFunctionWriteSingleCoil ||
           request[1] == qx768::kFunctionWriteSingleRegister;
}

// A frame in RTU form: a request with the time it was whole, anything the
// slave sent with the time its first byte came, so that a delay is the
// slave's own.
struct Event {
    std::uint64_t timeUs;
    int line; // interface and stream
    bool directionKnown;
    Direction direction;
    Bytes bytes;
};

// Modbus TCP packets joined per connection and direction and cut into frames
// by their MBAP lengths; RTU records as they are.
std::vector<Event> eventsOf(const std::vector<CapturedFrame> &frames)
{
    struct Pending {
        Bytes bytes;
        std::uint64_t since = 0;
    };
    std::map<std::pair<int, int>, Pending> streams;
    std::vector<Event> events;
    for (const CapturedFrame &f : frames) {
        const int line = f.interfaceId * 65536 + f.stream;
        if (f.kind == LineKind::Rtu) {
            events.push_back({f.timeUs, line, f.directionKnown, f.direction, f.bytes});
            continue;
        }
        const bool toSlave = f.direction == Direction::ToSlave;
        Pending &p = streams[{line, toSlave ? 0 : 1}];
        if (p.bytes.empty() || toSlave)
            p.since = f.timeUs;
        p.bytes.insert(p.bytes.end(), f.bytes.begin(), f.bytes.end());
        while (p.bytes.size() >= kMbapLengthCovers) {
            const std::uint32_t length = be16At(&p.bytes[kMbapLengthAt]);
            if (length < kShortestMbapLength || length > kLongestMbapLength) {
                // No frame can be cut from it: what came is kept as it is.
                events.push_back({p.since, line, true, f.direction, p.bytes});
                p.bytes.clear();
                break;
            }
            const std::size_t whole = kMbapLengthCovers + length;
            if (p.bytes.size() < whole)
                break;
            const Bytes adu(p.bytes.begin(), p.bytes.begin() + static_cast<long>(whole));
            events.push_back({p.since, line, true, f.direction, rtuFromAdu(adu)});
            p.bytes.erase(p.bytes.begin(), p.bytes.begin() + static_cast<long>(whole));
            p.since = f.timeUs; // what is left came with this packet
        }
    }
    return events;
}

} // namespace

Bytes rtuFromAdu(const Bytes &adu)
{
    if (adu.size() < kMbapUnitAt + 2)
        return {};
    Bytes rtu(adu.begin() + kMbapUnitAt, adu.end());
    appendCrc(rtu);
    return rtu;
}

Bytes aduFromRtu(const Bytes &rtu, std::uint16_t transactionId)
{
    if (rtu.size() < kShortestRtu)
        return {};
    const std::size_t unitAndPdu = rtu.size() - kCrcLength;
    Bytes adu;
    putBe16(adu, transactionId);
    putBe16(adu, 0);
    putBe16(adu, static_cast<std::uint32_t>(unitAndPdu));
    adu.insert(adu.end(), rtu.begin(), rtu.begin() + static_cast<long>(unitAndPdu));
    return adu;
}

std::vector<CapturedExchange> exchangesOf(const std::vector<CapturedFrame> &frames)
{
    std::vector<CapturedExchange> exchanges;
    struct Open {
        std::size_t index;
        std::uint64_t timeUs;
    };
    std::map<int, Open> openOn; // the latest request of each line
    for (Event &e : eventsOf(frames)) {
        const auto open = openOn.find(e.line);
        bool reply = e.direction == Direction::ToMaster;
        if (!e.directionKnown)
            reply = open != openOn.end() && exchanges[open->second.index].reply.empty() &&
                    looksLikeReply(exchanges[open->second.index].request, e.bytes);
        if (!reply) {
            openOn[e.line] = {exchanges.size(), e.timeUs};
            exchanges.push_back({std::move(e.bytes), {}});
            continue;
        }
        if (open == openOn.end())
            continue; // the slave spoke before any request was seen
        const std::uint64_t delay = e.timeUs > open->second.timeUs ? e.timeUs - open->second.timeUs : 0;
        exchanges[open->second.index].reply.push_back({std::move(e.bytes), delay});
    }
    return exchanges;
}

ReplayTable::ReplayTable(const std::vector<CapturedExchange> &exchanges, bool order) : inOrder(order)
{
    for (const CapturedExchange &e : exchanges)
        byRequest[e.request].occurrences.push_back(e);
}

const CapturedExchange *ReplayTable::answer(const Bytes &request)
{
    const auto found = byRequest.find(request);
    if (found == byRequest.end())
        return nullptr;
    Seen &s = found->second;
    if (!inOrder)
        return &s.occurrences.back();
    const std::size_t at = s.next < s.occurrences.size() ? s.next : s.occurrences.size() - 1;
    ++s.next;
    return &s.occurrences[at];
}

} // namespace capture
