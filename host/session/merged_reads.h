// Merged reads for the several-stations mode. There the driver reads every
// variable in its own frames, so the host hands it the merged runs instead:
// adjacent variables of one station and area become one variable, by the
// rule the driver's one-station rebuild merges by. The values are read back
// per variable from the register image, as before; only the frames change.
//
// The rule, per station and area, over the variables' pieces (a variable
// longer than a block is cut into blocks first) in ascending start: a piece
// inside the current run is dropped; one that keeps the run's span within
// the block length grows it (a gap between is read along); any other opens
// a new run. Bit runs start on a multiple of 8 and their length is counted
// in bytes of 8 bits, as bit blocks are.
#ifndef QX768_HOST_MERGED_READS_H
#define QX768_HOST_MERGED_READS_H

#include "ostrel_qx768/records.h"

#include <QList>

namespace host {

// `blockLength` is maxBlockLength (below 1 taken as 1; never more than one
// read carries: 125 registers, 250 bytes of bits). Each run keeps the texts
// of the variable that opened it. Variables of an area code outside 0..9 or
// of a negative count are handed on as they are.
QList<ReadVarInfo> mergedReads(const QList<ReadVarInfo> &variables, int blockLength);

} // namespace host

#endif
