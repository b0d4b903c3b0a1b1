/*
 * Turns the bytes of a pcap or pcapng file, handed over in pieces, into the frames of its Modbus
 * lines. push() gathers bytes in `held` until unitLength() says that a whole header, record or
 * block is there; takeUnit() then decodes it and modbusFrame() decides whether its packet is kept.
 * Between calls the state holds the format, the byte order, the link type or the section's
 * interfaces, and the bytes still to skip. The bytes must come in file order, with finish() after
 * the last, since only finish() can tell a file that ends inside a record.
 */
#include "capture_reader.h"

#include "byte_order.h"
#include "link_types.h"
#include "pcap_file.h"
#include "pcapng_blocks.h"
#include "tcp_packet.h"

#include "protocol/mbap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace capture {

namespace {

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint16_t kModbusTcpPort = qx768::kModbusTcpPort;
constexpr std::size_t kPcapngBlockHeader = 8;
constexpr std::uint16_t kOptIfTsresol = 9;
constexpr std::uint8_t kTsresolPowerOfTwo = 0x80;

// Little- or big-endian fields of one record or block.
struct Fields {
    // Borrowed, with no length kept: u16() and u32() check no bounds, so the caller must know that
    // the field is there.
    const std::uint8_t *b;
    // True for big-endian fields, whatever the host's own order, since the values are built by
    // shifts.
    bool swapped = false;
    std::uint32_t u16(std::size_t at) const
    {
        return swapped ? be16At(b + at) : static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
    }
    std::uint32_t u32(std::size_t at) const { return swapped ? be32At(b + at) : u16(at) | u16(at + 2) << 16; }
};

struct Interface {
    std::uint16_t linkType = 0;
    // Set only when the interface's description names the recording end; without it an RTU frame
    // gets no direction.
    bool sideKnown = false;
    Side side = Side::Master;
    // Microseconds, which pcapng takes when an interface gives no resolution of its own.
    std::uint64_t unitsPerSecond = 1000000;
};

std::uint64_t toUs(std::uint64_t units, std::uint64_t unitsPerSecond)
{
    if (unitsPerSecond == 1000000)
        return units;
    // Whole seconds and the rest are scaled apart, because units * 1000000 would overflow 64 bits.
    // With nanoseconds, 1700000000123456789 gives 1700000000 * 1000000 + 123456789 * 1000000 /
    // 1000000000 = 1700000000123456, rounded down.
    return units / unitsPerSecond * 1000000 + units % unitsPerSecond * 1000000 / unitsPerSecond;
}

// A packet of a Modbus line, or false for anything else.
bool modbusFrame(std::uint16_t linkType, const std::uint8_t *p, std::size_t n, CapturedFrame &f)
{
    if (linkType == kLinkTypeRtu) {
        f.kind = LineKind::Rtu;
        f.bytes.assign(p, p + n);
        return n > 0;
    }
    // The length test comes first, as the reads after it rely on it. The EtherType follows two
    // 6-byte addresses; a VLAN-tagged packet has another value there and is left out.
    if (linkType != kLinkTypeEthernet || n < kTcpPacketOverhead || be16At(p + 12) != kEtherTypeIpv4)
        return false;
    const std::uint8_t *ip = p + kEthernetHeaderLength;
    // The low half of the first byte counts 32-bit words: 0x45 is version 4 with 5 * 4 = 20 header
    // bytes.
    const std::size_t ipHeader = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    const std::size_t ipLength = be16At(ip + 2);
    // The IP length must fit in the bytes captured, so a packet cut short by the recorder is left
    // out, not returned with part of its payload.
    if ((ip[0] >> 4) != 4 || ip[9] != kProtocolTcp || ipHeader < kIpv4HeaderLength ||
        ipLength > n - kEthernetHeaderLength || ipLength < ipHeader + kTcpHeaderLength)
        return false;
    const std::uint8_t *tcp = ip + ipHeader;
    const std::size_t tcpHeader = static_cast<std::size_t>(tcp[12] >> 4) * 4;
    if (tcpHeader < kTcpHeaderLength || ipHeader + tcpHeader > ipLength)
        return false;
    const std::uint32_t source = be16At(tcp), destination = be16At(tcp + 2);
    // The port that is not 502 becomes the stream number. If both are 502, the packet counts as
    // one to the slave, since the destination is tested first.
    if (destination == kModbusTcpPort) {
        f.direction = Direction::ToSlave;
        f.stream = static_cast<int>(source);
    } else if (source == kModbusTcpPort) {
        f.direction = Direction::ToMaster;
        f.stream = static_cast<int>(destination);
    } else {
        return false;
    }
    f.kind = LineKind::ModbusTcp;
    f.directionKnown = true;
    // The payload ends where the IP length says, not at p + n: short Ethernet frames are padded,
    // and the padding must not pass for Modbus bytes.
    f.bytes.assign(tcp + tcpHeader, ip + ipLength);
    // Segments without payload, such as bare acknowledgements, carry no frame.
    return !f.bytes.empty();
}

// Options from `at` to `end`: calls `each(code, value offset, length)`.
template <typename Each> void forOptions(const Fields &f, std::size_t at, std::size_t end, Each each)
{
    while (at + 4 <= end) {
        const std::uint32_t code = f.u16(at), length = f.u16(at + 2);
        // An option that reaches beyond `end` ends the walk quietly; the options before it have
        // been handed over and still count.
        if (code == kOptEnd || at + 4 + length > end)
            return;
        each(code, at + 4, length);
        // Values are padded to four bytes but `length` leaves the padding out: a length of 5 moves
        // on by 4 + 8 = 12.
        at += 4 + (length + 3) / 4 * 4;
    }
}

// What a big-endian file's magic looks like when read little-endian: the bytes A1 B2 C3 D4 give
// 0xD4C3B2A1.
constexpr std::uint32_t kPcapMagicUsSwapped = 0xD4C3B2A1;
constexpr std::uint32_t kPcapMagicNsSwapped = 0x4D3CB2A1;

} // namespace

struct CaptureParser::State {
    enum class Format { Unknown, Pcap, Pcapng } format = Format::Unknown;
    Bytes held;                 // the unit being gathered
    std::uint64_t heldAt = 0;   // its offset in the file
    std::uint64_t skipping = 0; // bytes of a long packet still to pass over
    // Where the skipped packet began, for finish() to report: heldAt has moved past it by then.
    std::uint64_t skippedAt = 0;
    // Once set it stays set, and push() and finish() refuse, as the place of the next unit is no
    // longer known.
    bool failed = false;
    // pcap
    bool swapped = false, nanoseconds = false;
    std::uint16_t linkType = 0;
    // pcapng: the current section's interfaces
    std::vector<Interface> interfaces;

    std::string at() const { return " at byte " + std::to_string(heldAt); }
    // How many bytes the unit at the start of `held` takes: 0 while too few
    // are there to tell; sets `skip` for a packet to pass over unread, or
    // `error`.
    std::size_t unitLength(bool &skip, std::string &error);
    // Reads a whole record or block of a known format.
    bool takeUnit(std::vector<CapturedFrame> &frames, std::string &error);
    bool pcapngBlock(const Fields &f, std::size_t length, std::vector<CapturedFrame> &frames, std::string &error);
};

std::size_t CaptureParser::State::unitLength(bool &skip, std::string &error)
{
    skip = false;
    const Fields f{held.data(), swapped};
    switch (format) {
    case Format::Unknown:
        if (held.size() < 4)
            return 0;
        {
            const std::uint32_t magic = Fields{held.data()}.u32(0);
            if (magic == kPcapMagicUs || magic == kPcapMagicNs || magic == kPcapMagicUsSwapped ||
                magic == kPcapMagicNsSwapped)
                return kPcapHeaderLength;
            // The section type, 0x0A0D0D0A, reads the same in both byte orders and needs no
            // swapped twin. Twelve bytes take in the byte-order magic at offset 8; push() keeps
            // them in `held`, to be measured again as a block.
            if (magic == kBlockSectionHeader)
                return held.size() < 12 ? 0 : 12;
        }
        error = "neither a pcap nor a pcapng file";
        return 0;
    case Format::Pcap: {
        if (held.size() < kPcapRecordHeaderLength)
            return 0;
        const std::uint64_t saved = f.u32(8);
        // Tested before the sum below, so a huge length in the file never decides how much is
        // held.
        if (saved > kSnapLength) {
            skip = true;
            return kPcapRecordHeaderLength;
        }
        return kPcapRecordHeaderLength + static_cast<std::size_t>(saved);
    }
    case Format::Pcapng: {
        // Type, length and the closing copy of the length make 12 bytes, the smallest block there
        // is.
        if (held.size() < kPcapngBlockHeader + 4)
            return 0;
        Fields g{held.data(), swapped};
        const std::uint32_t type = Fields{held.data()}.u32(0);
        // `swapped` is still the previous section's here; takeUnit() changes it once the new
        // header is whole.
        if (type == kBlockSectionHeader) {
            // Each section says its own byte order.
            g.swapped = Fields{held.data()}.u32(8) != kByteOrderMagic;
            // If the magic reads right in neither order, the block is no section header.
            if (g.u32(8) != kByteOrderMagic) {
                error = "not a pcapng section" + at();
                return 0;
            }
        }
        const std::uint64_t length = g.u32(4);
        // The length counts the whole block, padding included. A zero must not get through either:
        // push() would take it for "too few bytes yet".
        if (length < kPcapngBlockHeader + 4 || length % 4 != 0) {
            error = "a block of a bad length (" + std::to_string(length) + ")" + at();
            return 0;
        }
        if (length > kLongestBlock) {
            // Later packets are read by means of these two, so they cannot be passed over: with
            // one interface missing, the ids after it would point to the wrong entries.
            if (type == kBlockSectionHeader || type == kBlockInterfaceDescription) {
                error = "a block of " + std::to_string(length) + " bytes" + at() +
                        ", longer than a capture of a Modbus line has";
                return 0;
            }
            skip = true;
            return kPcapngBlockHeader;
        }
        return static_cast<std::size_t>(length);
    }
    }
    return 0;
}

bool CaptureParser::State::pcapngBlock(const Fields &f, std::size_t length, std::vector<CapturedFrame> &frames,
                                       std::string &error)
{
    const std::uint8_t *b = held.data();
    const std::uint32_t type = f.u32(0);
    // The last four bytes repeat the block's length and belong to neither the body nor the
    // options.
    const std::size_t body = kPcapngBlockHeader, end = length - 4;
    if (type == kBlockSectionHeader) {
        // Interface ids start again from 0 in each section.
        interfaces.clear();
    } else if (type == kBlockInterfaceDescription && end - body >= 8) {
        Interface i;
        i.linkType = static_cast<std::uint16_t>(f.u16(body));
        // The options follow the link type (2 bytes), a reserved field (2) and the snap length
        // (4).
        forOptions(f, body + 8, end, [&](std::uint32_t code, std::size_t v, std::size_t n) {
            if (code == kOptIfDescription) {
                const std::string text(b + v, b + v + n);
                // Only the whole text counts, compared with what sideDescription() gives for each
                // end.
                for (Side side : {Side::Master, Side::Slave})
                    if (text == sideDescription(side)) {
                        i.sideKnown = true;
                        i.side = side;
                    }
            } else if (code == kOptIfTsresol && n >= 1) {
                const std::uint8_t r = b[v];
                const unsigned power = r & 0x7F;
                std::uint64_t units = 1;
                // The top bit chooses powers of two, the other seven are the exponent: 9 gives
                // 10^9 units a second, 0x8A gives 2^10 = 1024. The bound keeps the product within
                // 64 bits: 10^18 is still below 2^60, so the largest value is 10^19.
                for (unsigned k = 0; k < power && units < (1ULL << 60); ++k)
                    units *= (r & kTsresolPowerOfTwo) ? 2 : 10;
                i.unitsPerSecond = units;
            }
        });
        // The position in the vector is the id by which packets name the interface, so every
        // description block read here must add an entry.
        interfaces.push_back(i);
    } else if (type == kBlockEnhancedPacket && end - body >= 20) {
        const std::uint32_t id = f.u32(body);
        const std::size_t saved = f.u32(body + 12);
        // Twenty bytes come before the data: interface id, two halves of the time, saved length
        // and original length.
        const std::size_t data = body + 20;
        // `end - data` cannot wrap, as the branch asks for a body of at least 20 bytes.
        if (id >= interfaces.size() || saved > end - data) {
            error = "a packet of no interface or cut short" + at();
            return false;
        }
        const Interface &i = interfaces[id];
        CapturedFrame frame;
        frame.interfaceId = static_cast<int>(id);
        // The high half of the time comes first in either byte order.
        frame.timeUs = toUs(static_cast<std::uint64_t>(f.u32(body + 4)) << 32 | f.u32(body + 8), i.unitsPerSecond);
        std::uint32_t flags = 0;
        // The data is padded to four bytes as well: after 13 saved bytes the options start at data
        // + 16.
        forOptions(f, data + (saved + 3) / 4 * 4, end, [&](std::uint32_t code, std::size_t v, std::size_t n) {
            if (code == kOptComment)
                frame.comment.assign(b + v, b + v + n);
            else if (code == kOptEpbFlags && n == 4)
                flags = f.u32(v);
        });
        // A packet that is too long or not Modbus is left out without an error; the file goes on.
        if (saved <= kSnapLength && modbusFrame(i.linkType, b + data, saved, frame)) {
            const std::uint32_t way = flags & kFlagDirectionMask;
            if (frame.kind == LineKind::Rtu && i.sideKnown && (way == kFlagInbound || way == kFlagOutbound)) {
                frame.directionKnown = true;
                // A master's outbound and a slave's inbound frames are requests. For a slave's
                // inbound one both comparisons are false, so they are equal and the result is
                // ToSlave.
                frame.direction =
                    (way == kFlagOutbound) == (i.side == Side::Master) ? Direction::ToSlave : Direction::ToMaster;
            }
            frames.push_back(std::move(frame));
        }
    }
    return true;
}

bool CaptureParser::State::takeUnit(std::vector<CapturedFrame> &frames, std::string &error)
{
    if (format == Format::Pcap) {
        const Fields f{held.data(), swapped};
        const std::uint64_t seconds = f.u32(0), fraction = f.u32(4);
        CapturedFrame frame;
        frame.timeUs = seconds * 1000000 + (nanoseconds ? fraction / 1000 : fraction);
        if (modbusFrame(linkType, held.data() + kPcapRecordHeaderLength, held.size() - kPcapRecordHeaderLength, frame))
            frames.push_back(std::move(frame));
        return true;
    }
    // Must come before the block's fields are read; the order then holds until the next section
    // header.
    if (Fields{held.data()}.u32(0) == kBlockSectionHeader)
        swapped = Fields{held.data()}.u32(8) != kByteOrderMagic;
    return pcapngBlock(Fields{held.data(), swapped}, held.size(), frames, error);
}

CaptureParser::CaptureParser() : state(std::make_unique<State>()) {}
CaptureParser::~CaptureParser() = default;

bool CaptureParser::push(const std::uint8_t *bytes, std::size_t count, std::vector<CapturedFrame> &frames,
                         std::string &error)
{
    State &s = *state;
    if (s.failed) {
        error = "the file was refused already";
        return false;
    }
    // Each turn passes over skipped bytes, gathers some for `held`, or takes one whole unit; it
    // returns when the piece is used up and no whole unit is left.
    for (;;) {
        if (s.skipping > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(s.skipping, count));
            s.skipping -= n;
            bytes += n;
            count -= n;
            if (s.skipping > 0)
                return true;
        }
        bool skip = false;
        const std::size_t length = s.unitLength(skip, error);
        // Any text in `error` counts as a refusal, so the caller must pass it in empty.
        if (!error.empty()) {
            s.failed = true;
            return false;
        }
        if (length == 0 || s.held.size() < length) {
            if (count == 0)
                return true;
            // A header first, then the rest of the unit: never more is held.
            const std::size_t header = s.format == State::Format::Pcap ? kPcapRecordHeaderLength : 12;
            // With an unknown format up to 12 bytes are gathered first; if they begin a pcap
            // header, the next turn asks for the rest of it.
            const std::size_t want = (length == 0 ? header : length) - s.held.size();
            const std::size_t n = std::min(count, want);
            s.held.insert(s.held.end(), bytes, bytes + n);
            bytes += n;
            count -= n;
            continue;
        }
        if (skip) {
            const Fields f{s.held.data(), s.swapped};
            s.skippedAt = s.heldAt;
            const std::uint64_t total = s.format == State::Format::Pcap
                                            ? std::uint64_t{kPcapRecordHeaderLength} + f.u32(8)
                                            : std::uint64_t{f.u32(4)};
            // The bytes in `held` are part of the packet and are not skipped twice. The total is
            // 64 bits wide, since a 32-bit length plus the header may not fit in 32.
            s.skipping = total - s.held.size();
            s.heldAt += s.held.size() + s.skipping;
            s.held.clear();
            continue;
        }
        if (s.format == State::Format::Unknown) {
            const std::uint32_t magic = Fields{s.held.data()}.u32(0);
            if (magic == kBlockSectionHeader) {
                s.format = State::Format::Pcapng; // the header is the first block's start
                continue;
            }
            s.format = State::Format::Pcap;
            s.swapped = magic == kPcapMagicUsSwapped || magic == kPcapMagicNsSwapped;
            s.nanoseconds = magic == kPcapMagicNs || magic == kPcapMagicNsSwapped;
            // The link type is the last field of the pcap header, at offset 20, and needs the byte
            // order found just above.
            s.linkType = static_cast<std::uint16_t>(Fields{s.held.data(), s.swapped}.u32(20));
        } else if (!s.takeUnit(frames, error)) {
            s.failed = true;
            return false;
        }
        s.heldAt += s.held.size();
        s.held.clear();
    }
}

bool CaptureParser::finish(std::string &error)
{
    State &s = *state;
    if (s.failed) {
        error = "the file was refused already";
        return false;
    }
    if (s.skipping > 0) {
        error = "a record cut short at byte " + std::to_string(s.skippedAt);
        return false;
    }
    // Also the result for an empty file, or one that ends inside its first header.
    if (s.format == State::Format::Unknown) {
        error = "neither a pcap nor a pcapng file";
        return false;
    }
    if (!s.held.empty()) {
        error = std::string(s.format == State::Format::Pcap ? "a record" : "a block") + " cut short" + s.at();
        return false;
    }
    return true;
}

bool parseCapture(const Bytes &file, std::vector<CapturedFrame> &frames, std::string &error)
{
    frames.clear();
    CaptureParser parser;
    // finish() runs only after a push that went well, so it cannot replace the message of the real
    // fault.
    return parser.push(file.data(), file.size(), frames, error) && parser.finish(error);
}

bool readCapture(const std::string &path, std::vector<CapturedFrame> &frames, std::string &error)
{
    frames.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    CaptureParser parser;
    std::vector<std::uint8_t> buffer(65536);
    std::size_t n = 0;
    bool ok = true;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        ok = parser.push(buffer.data(), n, frames, error);
    // Asked before fclose(), after which the stream may not be touched. fread() returns 0 both at
    // the end and on an error, and only this tells them apart.
    const bool bad = std::ferror(file) != 0;
    std::fclose(file);
    if (bad) {
        error = "cannot read " + path;
        return false;
    }
    if (!ok || !parser.finish(error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace capture
