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

#include <functional>

namespace host {

// `blockLength` is maxBlockLength (below 1 taken as 1; never more than one
// read carries: 125 registers, 250 bytes of bits). Each run keeps the texts
// of the variable that opened it. Variables of an area code outside 0..9 or
// of a negative count are handed on as they are.
QList<ReadVarInfo> mergedReads(const QList<ReadVarInfo> &variables, int blockLength);

// The same over variables described by their place alone, so that a long
// list is merged without its ReadVarInfo made for every variable:
// `spanOf(i)` gives variable i's place (0 <= i < variables), `infoOf(i)` its
// ReadVarInfo, asked only of the variables that open a run (and of those
// handed on as they are).
struct ReadSpan {
    int station = 0, area = 0;
    long long first = 0; // zero-based element; below 0: handed on as it is
    long long count = 0;
};
QList<ReadVarInfo> mergedReads(int variables, const std::function<ReadSpan(int)> &spanOf,
                               const std::function<ReadVarInfo(int)> &infoOf, int blockLength);

} // namespace host

#endif
