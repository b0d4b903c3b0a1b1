// The link types a capture file names for each kind of line: one home for
// them, the writer's and the reader's.
#ifndef QX768_CAPTURE_LINK_TYPES_H
#define QX768_CAPTURE_LINK_TYPES_H

#include "capture_types.h"

namespace capture {

// DLT_USER0: Wireshark decodes it as Modbus RTU once its table of user link
// types maps it to the "mbrtu" dissector (see the README).
constexpr std::uint16_t kLinkTypeRtu = 147;
// Ethernet, for the synthesized Modbus TCP packets, which need no setting.
constexpr std::uint16_t kLinkTypeEthernet = 1;

constexpr std::uint16_t linkTypeOf(LineKind kind) { return kind == LineKind::Rtu ? kLinkTypeRtu : kLinkTypeEthernet; }

// The longest packet written or read: an Ethernet, IPv4 and TCP header
// around the longest Modbus TCP frame is far below it; anything longer in a
// file is not a Modbus frame.
constexpr std::uint32_t kSnapLength = 65535;

} // namespace capture

#endif
