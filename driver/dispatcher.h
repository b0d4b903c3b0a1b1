// Handling the reply to the frame handed out last.
#ifndef OSTREL_DRIVER_DISPATCHER_H
#define OSTREL_DRIVER_DISPATCHER_H

#include "driver/records.h"

class Ostrel_QX768;

namespace qx768 {

// Result codes. A failure code is its family's base plus the request's
// sourceKind when that lies in 0..11 (else plus 0).
enum ResultCode : int {
    ResultRetry = 0,
    ResultLocalGood = 1,
    ResultLocalBadReply = 11,
    ResultLocalNoReply = 41,
    ResultLocalWrongLength = 71,
    ResultForeignGood = 100,
    ResultForeignBadReply = 111,
    ResultForeignNoReply = 141,
    ResultForeignWrongLength = 171,
};

// Judges the reply (null counts as no bytes), stores read data, counts
// retries, finishes or gives up the request, calls the host's callbacks and
// returns comResult with the outcome. A good reply clears retryCount, so
// retryLimit bounds the failed replies of one request in a row.
ComResult *dataCom(Ostrel_QX768 &driver, const QByteArray *reply, int received);

} // namespace qx768

#endif
