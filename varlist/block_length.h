// The block length used to cut variables and writes into frames.
#ifndef OSTREL_VARLIST_BLOCK_LENGTH_H
#define OSTREL_VARLIST_BLOCK_LENGTH_H

#include "ostrel_qx768/records.h"

namespace qx768 {

// maxBlockLength of the settings; a value below 1 is taken as 1, so that a
// misconfigured host still reads and writes every element, one unit a frame.
inline int blockLength(const ComInfo &settings)
{
    return settings.maxBlockLength < 1 ? 1 : settings.maxBlockLength;
}

// ceil8(x) = x / 8, plus 1 when x is not a multiple of 8; floor8(x) = (x / 8) * 8.
inline long long ceil8(long long x) { return x / 8 + (x % 8 != 0 ? 1 : 0); }
inline long long floor8(long long x) { return (x / 8) * 8; }

} // namespace qx768

#endif
