// Judging a reply against the frame it answers.
#ifndef OSTREL_CODEC_REPLY_CHECK_H
#define OSTREL_CODEC_REPLY_CHECK_H

#include "ostrel_qx768/records.h"

namespace qx768 {

// Good read and good write are the only verdicts that count as good; every
// other value is a bad reply, the ones above 2 saying what was wrong with a
// reply whose CRC was right.
enum ReplyVerdict : int {
    ReplyBad = 0,            // CRC wrong, too few bytes, or an operation other than read or write
    ReplyGoodRead = 1,
    ReplyGoodWrite = 2,
    ReplyWrongStation = 3,   // another station's reply, e.g. a late one on a shared line
    ReplyWrongFunction = 4,  // a reply to another kind of request
    ReplyException = 5,      // the station refused the request (function code with its high bit set)
    ReplyWrongByteCount = 6, // a read reply whose byte count is not the data length asked for
    ReplyWrongEcho = 7,      // a write reply that does not echo the address and value or quantity sent
};

inline bool isGoodReply(int verdict) { return verdict == ReplyGoodRead || verdict == ReplyGoodWrite; }

// What a reply is held to besides its CRC. A Modbus RTU frame is answered by
// a Modbus slave, whose reply must be the one the frame's function code calls
// for (the request's operation only decides read or write verdict). The
// record framing's peers are not Modbus slaves: their replies are judged by
// the CRC alone.
enum class ReplyRules { CrcOnly, ModbusRtu };

// Judges the first `received` bytes of the reply (the caller has compared
// `received` with the frame's replyLength already). A frame to station 0
// with nothing received counts as a good write: no station answers it.
int checkReply(const PendingFrame &frame, const QByteArray &reply, int received,
               ReplyRules rules = ReplyRules::CrcOnly);

} // namespace qx768

#endif
