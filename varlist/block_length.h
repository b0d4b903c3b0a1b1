// The block length used to cut variables and writes into frames.
#ifndef OSTREL_VARLIST_BLOCK_LENGTH_H
#define OSTREL_VARLIST_BLOCK_LENGTH_H

#include "protocol/areas.h"
#include "codec/modbus_codes.h"
#include "codec/record_frame.h"
#include "ostrel_qx768/records.h"

namespace qx768 {

// maxBlockLength of the settings; a value below 1 is taken as 1, so that a
// misconfigured host still reads and writes every element, one unit a frame.
inline int blockLength(const ComInfo &settings)
{
    return settings.maxBlockLength < 1 ? 1 : settings.maxBlockLength;
}

// The block length for reading an area: maxBlockLength, but never more
// than one Modbus read carries (250 bytes of bits, 125 words), so that no
// block is ever cut that no frame can read. A code outside 0..9 keeps the
// setting: no Modbus read exists for it.
inline int readBlockLength(const ComInfo &settings, int areaType)
{
    const int L = blockLength(settings);
    const int most = isBitArea(areaType) ? kMaxReadBitBytes : isWordArea(areaType) ? kMaxReadRegisters : L;
    return L < most ? L : most;
}

// The block length for the host's word writes: never more than one write
// request carries, 123 registers, or 116 in the record framing, whose one
// length byte describes at most 233 bytes of data.
inline int writeBlockLength(const ComInfo &settings)
{
    const int L = blockLength(settings);
    const int most = settings.altFraming != 0 ? kMaxRecordWriteData / 2 : kMaxWriteRegisters;
    return L < most ? L : most;
}

// ceil8(x) = x / 8, plus 1 when x is not a multiple of 8; floor8(x) = (x / 8) * 8.
inline long long ceil8(long long x) { return x / 8 + (x % 8 != 0 ? 1 : 0); }
inline long long floor8(long long x) { return (x / 8) * 8; }

} // namespace qx768

#endif
