#include "capture_reader.h"

#include "byte_order.h"
#include "link_types.h"
#include "pcap_file.h"
#include "pcapng_blocks.h"
#include "tcp_packet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace capture {

namespace {

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint16_t kModbusTcpPort = 502;
constexpr std::size_t kPcapngBlockHeader = 8;
constexpr std::uint16_t kOptIfTsresol = 9;
constexpr std::uint8_t kTsresolPowerOfTwo = 0x80;

// Little- or big-endian fields, as the file's magic says.
struct Fields {
    const Bytes &b;
    bool swapped = false;
    std::uint32_t u16(std::size_t at) const
    {
        return swapped ? be16At(&b[at]) : static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
    }
    std::uint32_t u32(std::size_t at) const
    {
        return swapped ? be32At(&b[at]) : u16(at) | u16(at + 2) << 16;
    }
};

struct Interface {
    std::uint16_t linkType = 0;
    bool sideKnown = false;
    Side side = Side::Master;
    std::uint64_t unitsPerSecond = 1000000;
};

std::uint64_t toUs(std::uint64_t units, std::uint64_t unitsPerSecond)
{
    if (unitsPerSecond == 1000000)
        return units;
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
    if (linkType != kLinkTypeEthernet || n < kTcpPacketOverhead || be16At(p + 12) != kEtherTypeIpv4)
        return false;
    const std::uint8_t *ip = p + kEthernetHeaderLength;
    const std::size_t ipHeader = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    const std::size_t ipLength = be16At(ip + 2);
    if ((ip[0] >> 4) != 4 || ip[9] != kProtocolTcp || ipHeader < kIpv4HeaderLength ||
        ipLength > n - kEthernetHeaderLength || ipLength < ipHeader + kTcpHeaderLength)
        return false;
    const std::uint8_t *tcp = ip + ipHeader;
    const std::size_t tcpHeader = static_cast<std::size_t>(tcp[12] >> 4) * 4;
    if (tcpHeader < kTcpHeaderLength || ipHeader + tcpHeader > ipLength)
        return false;
    const std::uint32_t source = be16At(tcp), destination = be16At(tcp + 2);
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
    f.bytes.assign(tcp + tcpHeader, ip + ipLength);
    return !f.bytes.empty();
}

bool parsePcap(const Bytes &b, std::vector<CapturedFrame> &frames, std::string &error)
{
    Fields f{b};
    const std::uint32_t magic = f.u32(0);
    f.swapped = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
    const bool nanoseconds = f.u32(0) == kPcapMagicNs;
    const std::uint16_t linkType = static_cast<std::uint16_t>(f.u32(20));
    std::size_t at = kPcapHeaderLength;
    while (at < b.size()) {
        if (b.size() - at < kPcapRecordHeaderLength) {
            error = "a record cut short at byte " + std::to_string(at);
            return false;
        }
        const std::uint64_t seconds = f.u32(at), fraction = f.u32(at + 4);
        const std::size_t saved = f.u32(at + 8);
        at += kPcapRecordHeaderLength;
        if (saved > kSnapLength || saved > b.size() - at) {
            error = "a record cut short at byte " + std::to_string(at - kPcapRecordHeaderLength);
            return false;
        }
        CapturedFrame frame;
        frame.timeUs = seconds * 1000000 + (nanoseconds ? fraction / 1000 : fraction);
        if (modbusFrame(linkType, &b[at], saved, frame))
            frames.push_back(std::move(frame));
        at += saved;
    }
    return true;
}

// Options from `at` to `end`: calls `each(code, value offset, length)`.
template <typename Each> void forOptions(const Fields &f, std::size_t at, std::size_t end, Each each)
{
    while (at + 4 <= end) {
        const std::uint32_t code = f.u16(at), length = f.u16(at + 2);
        if (code == kOptEnd || at + 4 + length > end)
            return;
        each(code, at + 4, length);
        at += 4 + (length + 3) / 4 * 4;
    }
}

bool parsePcapng(const Bytes &b, std::vector<CapturedFrame> &frames, std::string &error)
{
    Fields f{b};
    std::vector<Interface> interfaces;
    std::size_t at = 0;
    while (at < b.size()) {
        if (b.size() - at < kPcapngBlockHeader + 4) {
            error = "a block cut short at byte " + std::to_string(at);
            return false;
        }
        const std::uint32_t type = f.u32(at);
        if (type == kBlockSectionHeader) {
            // Each section says its own byte order and numbers its own interfaces.
            f.swapped = false;
            f.swapped = f.u32(at + 8) != kByteOrderMagic; // read again the other way round
            if (f.u32(at + 8) != kByteOrderMagic) {
                error = "not a pcapng section at byte " + std::to_string(at);
                return false;
            }
            interfaces.clear();
        }
        const std::size_t length = f.u32(at + 4);
        if (length < kPcapngBlockHeader + 4 || length % 4 != 0 || length > b.size() - at) {
            error = "a block cut short at byte " + std::to_string(at);
            return false;
        }
        const std::size_t body = at + kPcapngBlockHeader, end = at + length - 4;
        if (type == kBlockInterfaceDescription && end - body >= 8) {
            Interface i;
            i.linkType = static_cast<std::uint16_t>(f.u16(body));
            forOptions(f, body + 8, end, [&](std::uint32_t code, std::size_t v, std::size_t n) {
                if (code == kOptIfDescription) {
                    const std::string text(b.begin() + static_cast<long>(v), b.begin() + static_cast<long>(v + n));
                    for (Side side : {Side::Master, Side::Slave})
                        if (text == sideDescription(side)) {
                            i.sideKnown = true;
                            i.side = side;
                        }
                } else if (code == kOptIfTsresol && n >= 1) {
                    const std::uint8_t r = b[v];
                    const unsigned power = r & 0x7F;
                    std::uint64_t units = 1;
                    for (unsigned k = 0; k < power && units < (1ULL << 60); ++k)
                        units *= (r & kTsresolPowerOfTwo) ? 2 : 10;
                    i.unitsPerSecond = units;
                }
            });
            interfaces.push_back(i);
        } else if (type == kBlockEnhancedPacket && end - body >= 20) {
            const std::uint32_t id = f.u32(body);
            const std::size_t saved = f.u32(body + 12);
            const std::size_t data = body + 20;
            if (id >= interfaces.size() || saved > end - data) {
                error = "a packet of no interface or cut short at byte " + std::to_string(at);
                return false;
            }
            const Interface &i = interfaces[id];
            CapturedFrame frame;
            frame.interfaceId = static_cast<int>(id);
            frame.timeUs = toUs(static_cast<std::uint64_t>(f.u32(body + 4)) << 32 | f.u32(body + 8), i.unitsPerSecond);
            std::uint32_t flags = 0;
            forOptions(f, data + (saved + 3) / 4 * 4, end, [&](std::uint32_t code, std::size_t v, std::size_t n) {
                if (code == kOptComment)
                    frame.comment.assign(b.begin() + static_cast<long>(v), b.begin() + static_cast<long>(v + n));
                else if (code == kOptEpbFlags && n == 4)
                    flags = f.u32(v);
            });
            if (modbusFrame(i.linkType, &b[data], saved, frame)) {
                const std::uint32_t way = flags & kFlagDirectionMask;
                if (frame.kind == LineKind::Rtu && i.sideKnown && (way == kFlagInbound || way == kFlagOutbound)) {
                    frame.directionKnown = true;
                    frame.direction = (way == kFlagOutbound) == (i.side == Side::Master) ? Direction::ToSlave
                                                                                          : Direction::ToMaster;
                }
                frames.push_back(std::move(frame));
            }
        }
        at += length;
    }
    return true;
}

} // namespace

bool parseCapture(const Bytes &file, std::vector<CapturedFrame> &frames, std::string &error)
{
    frames.clear();
    if (file.size() >= kPcapHeaderLength) {
        const Fields f{file};
        const std::uint32_t magic = f.u32(0);
        if (magic == kPcapMagicUs || magic == kPcapMagicNs || magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1)
            return parsePcap(file, frames, error);
    }
    if (file.size() >= 12 && Fields{file}.u32(0) == kBlockSectionHeader)
        return parsePcapng(file, frames, error);
    error = "neither a pcap nor a pcapng file";
    return false;
}

bool readCapture(const std::string &path, std::vector<CapturedFrame> &frames, std::string &error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    Bytes bytes;
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool bad = std::ferror(file) != 0;
    std::fclose(file);
    if (bad) {
        error = "cannot read " + path;
        return false;
    }
    if (!parseCapture(bytes, frames, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace capture
