#include "replay_script.h"

#include <algorithm>

#include "request_shapes.h"

#include "protocol/crc16.h"
#include "protocol/functions.h"
#include "protocol/mbap.h"

namespace capture {

namespace {

constexpr std::size_t kCrcLength = 2;
constexpr std::size_t kShortestRtu = 4;
constexpr std::size_t kCountedReplyOverhead = 5; // station, function, byte count, CRC

// Whether a record of no direction is the reply to `request` (see the header).
bool looksLikeReply(const Bytes &request, const Bytes &frame)
{
    if (request.size() < 2 || frame.size() < 2 || frame[0] != request[0] ||
        (frame[1] & ~qx768::kExceptionBit) != request[1])
        return false;
    if (frame[1] & qx768::kExceptionBit)
        return true;
    const int function = request[1];
    if (frame == request)
        return function == qx768::kFunctionWriteSingleCoil || function == qx768::kFunctionWriteSingleRegister ||
               function == qx768::kFunctionMaskWriteRegister;
    const std::size_t shape = sim::rtuReplyLength(request.data(), request.size());
    if (shape != 0 && frame.size() == shape) {
        // A read's byte count says the same as its length.
        const bool counted = function != qx768::kFunctionWriteSingleCoil &&
                             function != qx768::kFunctionWriteSingleRegister && function != qx768::kFunctionMaskWriteRegister &&
                             function != qx768::kFunctionWriteMultipleCoils &&
                             function != qx768::kFunctionWriteMultipleRegisters;
        if (!counted || frame[2] == shape - kCountedReplyOverhead)
            return true;
    }
    // Not the reply's shape: a request when it is a whole one of its own.
    return shape == 0 || sim::rtuRequestLength(frame.data(), frame.size()) != frame.size() ||
           !qx768::crcFollows(frame.data(), static_cast<std::uint16_t>(frame.size() - kCrcLength));
}

} // namespace

// A frame in RTU form: a request with the time it was whole, anything the
// slave sent with the time its first byte came, so that a delay is the
// slave's own.
struct ExchangeBuilder::Event {
    std::uint64_t timeUs;
    LineId line;
    bool directionKnown;
    Direction direction;
    Bytes bytes;
};

// Modbus TCP packets joined per connection and direction and cut into frames
// by their MBAP lengths; RTU records as they are.
void ExchangeBuilder::add(const CapturedFrame &f, std::vector<CapturedExchange> &done)
{
    const LineId line{f.interfaceId, f.stream};
    if (f.kind == LineKind::Rtu) {
        event({f.timeUs, line, f.directionKnown, f.direction, f.bytes}, done);
        return;
    }
    const bool toSlave = f.direction == Direction::ToSlave;
    Pending &p = streams[{line, toSlave ? 0 : 1}];
    if (p.bytes.empty() || toSlave)
        p.since = f.timeUs;
    p.bytes.insert(p.bytes.end(), f.bytes.begin(), f.bytes.end());
    std::size_t at = 0;
    while (p.bytes.size() - at >= qx768::kMbapLengthCovers) {
        const int length = qx768::mbapFrameLength(&p.bytes[at], p.bytes.size() - at);
        if (length < 0) {
            // No frame can be cut from it: what came is kept as it is.
            event({p.since, line, true, f.direction, Bytes(p.bytes.begin() + static_cast<long>(at), p.bytes.end())},
                  done);
            at = p.bytes.size();
            break;
        }
        const std::size_t whole = static_cast<std::size_t>(length);
        if (p.bytes.size() - at < whole)
            break;
        const Bytes adu(p.bytes.begin() + static_cast<long>(at), p.bytes.begin() + static_cast<long>(at + whole));
        event({p.since, line, true, f.direction, rtuFromAdu(adu)}, done);
        at += whole;
        p.since = f.timeUs; // what is left came with this packet
    }
    p.bytes.erase(p.bytes.begin(), p.bytes.begin() + static_cast<long>(at));
}

void ExchangeBuilder::event(Event &&e, std::vector<CapturedExchange> &done)
{
    const auto open = openOn.find(e.line);
    bool reply = e.direction == Direction::ToMaster;
    if (!e.directionKnown)
        reply = open != openOn.end() && open->second.exchange.reply.empty() &&
                looksLikeReply(open->second.exchange.request, e.bytes);
    if (!reply) {
        if (open != openOn.end())
            done.push_back(std::move(open->second.exchange));
        Open &o = openOn[e.line];
        o.exchange = CapturedExchange{std::move(e.bytes), {}, requests++};
        o.timeUs = e.timeUs;
        return;
    }
    if (open == openOn.end())
        return; // the slave spoke before any request was seen
    const std::uint64_t delay = e.timeUs > open->second.timeUs ? e.timeUs - open->second.timeUs : 0;
    open->second.exchange.reply.push_back({std::move(e.bytes), delay});
}

void ExchangeBuilder::finish(std::vector<CapturedExchange> &done)
{
    std::vector<CapturedExchange> rest;
    for (auto &o : openOn)
        rest.push_back(std::move(o.second.exchange));
    openOn.clear();
    streams.clear();
    std::sort(rest.begin(), rest.end(),
              [](const CapturedExchange &a, const CapturedExchange &b) { return a.sequence < b.sequence; });
    for (CapturedExchange &e : rest)
        done.push_back(std::move(e));
}

Bytes rtuFromAdu(const Bytes &adu)
{
    if (adu.size() < qx768::kMbapHeaderLength + 1)
        return {};
    Bytes rtu(adu.begin() + qx768::kMbapUnitAt, adu.end());
    qx768::appendCrc(rtu);
    return rtu;
}

Bytes aduFromRtu(const Bytes &rtu, std::uint16_t transactionId)
{
    if (rtu.size() < kShortestRtu)
        return {};
    const std::size_t unitAndPdu = rtu.size() - kCrcLength;
    qx768::MbapHeader header;
    header.transaction = transactionId;
    header.length = static_cast<std::uint16_t>(unitAndPdu);
    header.unit = rtu[0];
    Bytes adu;
    qx768::appendMbap(adu, header);
    adu.insert(adu.end(), rtu.begin() + 1, rtu.begin() + static_cast<long>(unitAndPdu));
    return adu;
}

std::vector<CapturedExchange> exchangesOf(const std::vector<CapturedFrame> &frames)
{
    ExchangeBuilder builder;
    std::vector<CapturedExchange> exchanges;
    for (const CapturedFrame &f : frames)
        builder.add(f, exchanges);
    builder.finish(exchanges);
    std::sort(exchanges.begin(), exchanges.end(),
              [](const CapturedExchange &a, const CapturedExchange &b) { return a.sequence < b.sequence; });
    return exchanges;
}

std::size_t ReplayTable::BytesHash::operator()(const Bytes &b) const
{
    // FNV-1a.
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint8_t c : b)
        h = (h ^ c) * 1099511628211ULL;
    return static_cast<std::size_t>(h);
}

ReplayTable::ReplayTable(bool order) : inOrder(order) {}

ReplayTable::ReplayTable(const std::vector<CapturedExchange> &exchanges, bool order) : inOrder(order)
{
    for (const CapturedExchange &e : exchanges)
        add(e);
}

const Bytes *ReplayTable::intern(const Bytes &b)
{
    const auto placed = frames.emplace(b, 0);
    if (placed.second)
        heldBytes += b.size();
    ++placed.first->second;
    return &placed.first->first;
}

void ReplayTable::release(const Bytes *b)
{
    const auto found = frames.find(*b);
    if (found != frames.end() && --found->second == 0) {
        heldBytes -= found->first.size();
        frames.erase(found);
    }
}

void ReplayTable::add(const CapturedExchange &e)
{
    Seen &seen = byRequest[intern(e.request)];
    const std::uint32_t count = static_cast<std::uint32_t>(e.reply.size());
    Occurrence o{e.sequence, static_cast<std::uint32_t>(pieces.size()), count};
    if (!inOrder && !seen.occurrences.empty()) {
        // Only the latest is kept: its pieces go where the last one's were
        // when they fit.
        Occurrence &kept = seen.occurrences.front();
        if (kept.sequence > e.sequence)
            return;
        // The new frames are taken before the old are let go: a frame of
        // both stays.
        std::vector<Piece> fresh;
        for (const ReplyPiece &p : e.reply)
            fresh.push_back({intern(p.bytes), p.delayUs});
        for (std::uint32_t k = 0; k < kept.count; ++k)
            release(pieces[kept.first + k].bytes);
        if (count <= kept.count) {
            o.first = kept.first;
        } else {
            o.first = static_cast<std::uint32_t>(pieces.size());
            pieces.resize(pieces.size() + count);
        }
        std::copy(fresh.begin(), fresh.end(), pieces.begin() + o.first);
        kept = o;
        return;
    }
    // In the capture's order (exchanges come nearly sorted).
    auto at = seen.occurrences.end();
    while (at != seen.occurrences.begin() && (at - 1)->sequence > e.sequence)
        --at;
    seen.occurrences.insert(at, o);
    pieces.resize(pieces.size() + count);
    for (std::uint32_t k = 0; k < count; ++k)
        pieces[o.first + k] = {intern(e.reply[k].bytes), e.reply[k].delayUs};
}

std::optional<std::vector<ReplyPiece>> ReplayTable::answer(const Bytes &request)
{
    const auto frame = frames.find(request);
    if (frame == frames.end())
        return std::nullopt;
    const auto found = byRequest.find(&frame->first);
    if (found == byRequest.end())
        return std::nullopt;
    Seen &s = found->second;
    std::size_t at = 0;
    if (inOrder) {
        at = s.next < s.occurrences.size() ? s.next : s.occurrences.size() - 1;
        ++s.next;
    }
    const Occurrence &o = s.occurrences[at];
    std::vector<ReplyPiece> reply;
    for (std::uint32_t k = 0; k < o.count; ++k)
        reply.push_back({*pieces[o.first + k].bytes, pieces[o.first + k].delayUs});
    return reply;
}

} // namespace capture
