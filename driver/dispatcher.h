// Handling the reply to the frame handed out last.
#ifndef OSTREL_DRIVER_DISPATCHER_H
#define OSTREL_DRIVER_DISPATCHER_H

#include "ostrel_qx768/records.h"

class Ostrel_QX768;

namespace qx768 {

// Judges the reply (null counts as no bytes), stores read data, counts
// retries, finishes or gives up the request, calls the host's callbacks and
// returns comResult with the outcome. A good reply clears retryCount, so
// retryLimit bounds the failed replies of one request in a row.
ComResult *dataCom(Ostrel_QX768 &driver, const QByteArray *reply, int received);

} // namespace qx768

#endif
