// The cyclic read list: the host's variables turned into the block reads
// that the scheduler polls round after round.
#ifndef OSTREL_VARLIST_CYCLIC_READ_LIST_H
#define OSTREL_VARLIST_CYCLIC_READ_LIST_H

#include "ostrel_qx768/records.h"

#include <vector>

class Ostrel_QX768;

namespace qx768 {

// Discards readVarList and builds it anew from the host's variables. Returns
// the number of entries built. Without settings, or for a null list, nothing
// changes and the current number of entries is returned.
int reCreatReadVarList(Ostrel_QX768 &driver, const QList<ReadVarInfo> *vars);

// Appends a copy of the request as it stands; takes no lock (the rebuild
// calls it with listMutex held).
int addListReadVar(Ostrel_QX768 &driver, const VarRequest &request);

// Ascending by startAddress; entries with equal addresses keep their order.
void sortByStartAddress(std::vector<QueuedRequest> &list);

} // namespace qx768

#endif
