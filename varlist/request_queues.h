// The write queue and the once-read queue.
#ifndef OSTREL_VARLIST_REQUEST_QUEUES_H
#define OSTREL_VARLIST_REQUEST_QUEUES_H

#include "ostrel_qx768/records.h"

class Ostrel_QX768;

namespace qx768 {

constexpr int kWriteQueueLimit = 255;
constexpr int kOnceReadQueueLimit = 1024;

// Queues a write. In merging mode (any mode but 1) a write with the station,
// area, start and length of an entry behind the first replaces that entry in
// place, so it keeps its turn and carries the newest data; but never when a
// write queued after that entry overlaps the new one (the new data would go
// out before the older overlapping write): then the new write goes to the
// end, so every element ends with the value written last.
// Returns the number of queued writes. A null request queues nothing.
int addListWriteVar(Ostrel_QX768 &driver, const VarRequest *request, int mode);

// Queues a one-time read. Mode 1 appends the request as it stands; any other
// mode converts its address text and cuts it into blocks, rewriting the
// host's record (it ends holding the last block). Returns the number of
// queued once-reads, or 0 for an invalid address text, a null request or a
// call before the settings are known.
int addListOnceReadVar(Ostrel_QX768 &driver, VarRequest *request, int mode);

// Removal from the once-read queue goes through these, to keep its index in
// step. Both expect listMutex held; a position outside the list does nothing.
void removeOnceReadAt(Ostrel_QX768 &driver, int position);
void appendOnceRead(Ostrel_QX768 &driver, const QueuedRequest &request);

} // namespace qx768

#endif
