// Judging a reply against the frame it answers.
#ifndef OSTREL_CODEC_REPLY_CHECK_H
#define OSTREL_CODEC_REPLY_CHECK_H

#include "ostrel_qx768/records.h"

namespace qx768 {

enum ReplyVerdict : int { ReplyBad = 0, ReplyGoodRead = 1, ReplyGoodWrite = 2 };

// Only the CRC-16 over the first `received` bytes is judged (the caller has
// compared `received` with the frame's replyLength already); the station and
// function code of the reply are not. A frame to station 0 with nothing
// received counts as a good write.
int checkReply(const PendingFrame &frame, const QByteArray &reply, int received);

} // namespace qx768

#endif
