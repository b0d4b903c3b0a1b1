/*
 * Stores what the host hands over, without checking it or calling back.
 */
#include "driver/setup_calls.h"

#include "driver/ostrel_qx768.h"

namespace qx768 {

void setComInfo(Ostrel_QX768 &d, ComInfo *info)
{
    // Only the pointer is kept: the host's record must outlive its use here, and later changes to
    // it take effect directly.
    d.settings = info;
    if (info != nullptr) {
        info->attachClear2 = 0;
        info->attachClear1 = 0;
    }
}

void registCallBackFuncIntf(Ostrel_QX768 &d, OnceReadDoneCallback onceReadDone, CommErrorCallback commError)
{
    d.onceReadDoneCallback = onceReadDone;
    d.commErrorCallback = commError;
}

void flashLocalRegister(LocalRegisterFlash &store, int first, int second, int third)
{
    store.first = first;
    store.second = second;
    store.third = third;
}

} // namespace qx768
