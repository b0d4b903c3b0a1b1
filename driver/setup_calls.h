// The small setup calls of the host interface.
#ifndef OSTREL_DRIVER_SETUP_CALLS_H
#define OSTREL_DRIVER_SETUP_CALLS_H

#include "ostrel_qx768/records.h"

class Ostrel_QX768;

namespace qx768 {

// Keeps the host's record (null leaves the driver unconfigured) and clears
// its two attach fields; nothing else of it is touched.
void setComInfo(Ostrel_QX768 &driver, ComInfo *info);
void registCallBackFuncIntf(Ostrel_QX768 &driver, OnceReadDoneCallback onceReadDone, CommErrorCallback commError);

// Three integers the host may hand over; no operation of the driver reads them.
struct LocalRegisterFlash {
    int first = 0;
    int second = 0;
    int third = 0;
};
void flashLocalRegister(LocalRegisterFlash &store, int first, int second, int third);

} // namespace qx768

#endif
