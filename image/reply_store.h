// Storing the data of a good read reply into the register image.
#ifndef OSTREL_IMAGE_REPLY_STORE_H
#define OSTREL_IMAGE_REPLY_STORE_H

#include "ostrel_qx768/records.h"
#include "image/image_block_list.h"
#include "image/register_image.h"

namespace qx768 {

// Copies the frame's dataLength bytes from dataOffset of the reply to the
// area, address and (several stations) station of the frame's request. Reads
// no byte the reply does not hold and writes no element an area does not
// have. Called with imageMutex held.
void storeReplyData(RegisterImage &image, ImageBlockList &blocks, bool multiStation, const PendingFrame &frame,
                    const QByteArray &reply);

// Fixed-array form: reply bytes land whole on image bytes (bits), or each
// word arrives high byte first.
void replyBitsToImage(const QByteArray &reply, BitArea area, const PendingFrame &frame);
void replyWordsToImage(const QByteArray &reply, WordArea area, const PendingFrame &frame);

} // namespace qx768

#endif
