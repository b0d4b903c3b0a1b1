// Choosing the next request and handing out its frame.
#ifndef OSTREL_DRIVER_SCHEDULER_H
#define OSTREL_DRIVER_SCHEDULER_H

#include "ostrel_qx768/records.h"

class Ostrel_QX768;

namespace qx768 {

constexpr int kBurstLimit = 5;

// The first frame still outstanding, else the frame of the next request:
// writes first, then once-reads, at most five of each in a row, then one
// cyclic read, which lets both go again. Null when there is nothing to send
// (scanDone is then set) or before the settings are known. A request for
// which no frame can be built is removed from its queue instead of blocking
// it, and the choice goes on.
PendingFrame *comCommunication(Ostrel_QX768 &driver);

} // namespace qx768

#endif
