// The library's C interface: thin wrappers that act on the one driver object
// g_driver. No exception crosses this boundary: an unexpected one (an
// allocation failure inside Qt) ends the call with its "nothing done" result.
#include "driver/dispatcher.h"
#include "driver/ostrel_qx768.h"
#include "driver/scheduler.h"
#include "driver/setup_calls.h"
#include "driver/list_calls.h"
#include "driver/register_data.h"
#include "varlist/address_text.h"

namespace {

// The one driver the exports share. Its comResult is what DataCom returns a pointer to, so that
// pointer stays valid between calls, but the next DataCom overwrites the record.
Ostrel_QX768 g_driver;
qx768::LocalRegisterFlash g_flash;

// Runs `call` and returns its result, or `fallback` if it throws. The fallback is evaluated before
// the call starts, so it cannot reflect work done partway; what the call changed before throwing
// is not rolled back.
template <typename Result, typename Call> Result guarded(Result fallback, Call call) noexcept
{
    try {
        return call();
    } catch (...) {
        return fallback;
    }
}
} // namespace

extern "C" {

OSTREL_API void OSTREL_CDECL SetComInfo(ComInfo *info)
{
    qx768::setComInfo(g_driver, info);
}

OSTREL_API void OSTREL_CDECL RegistCallBackFuncIntf(OnceReadDoneCallback onceReadDone, CommErrorCallback commError)
{
    qx768::registCallBackFuncIntf(g_driver, onceReadDone, commError);
}

OSTREL_API void OSTREL_CDECL FlashLocalRegister(int first, int second, int third)
{
    qx768::flashLocalRegister(g_flash, first, second, third);
}

OSTREL_API int OSTREL_CDECL QueryFinishFlag()
{
    return 1;
}

// A null text and an exception both give -1, since 0 is a valid zero-based address.
OSTREL_API int OSTREL_CDECL PLCAddressChangeIntef(int areaType, const QString *text)
{
    return guarded(-1, [&] { return text ? qx768::toZeroBasedAddress(areaType, *text) : -1; });
}

// A null request adds nothing and returns the list's present size, whereas an exception gives 0.
OSTREL_API int OSTREL_CDECL AddListReadVar(const VarRequest *req)
{
    return guarded(0, [&] {
        return req ? qx768::addListReadVar(g_driver, *req) : g_driver.readVarList.size();
    });
}

OSTREL_API int OSTREL_CDECL ReCreatReadVarList(const QList<ReadVarInfo> *vars)
{
    return guarded(0, [&] { return qx768::reCreatReadVarList(g_driver, vars); });
}

OSTREL_API int OSTREL_CDECL AddListWriteVar(const VarRequest *req, int mode)
{
    return guarded(0, [&] { return qx768::addListWriteVar(g_driver, req, mode); });
}

OSTREL_API int OSTREL_CDECL AddListOnceReadVar(VarRequest *req, int mode)
{
    return guarded(0, [&] { return qx768::addListOnceReadVar(g_driver, req, mode); });
}

// Result is spelled out because a bare nullptr would deduce std::nullptr_t, to which the frame
// pointer does not convert. A host must take null as nothing to send now.
OSTREL_API PendingFrame *OSTREL_CDECL ComCommunication()
{
    return guarded<PendingFrame *>(nullptr, [] { return qx768::comCommunication(g_driver); });
}

// The fallback is comResult's address, so the host gets a readable record even after an exception,
// never null.
OSTREL_API ComResult *OSTREL_CDECL DataCom(const QByteArray *reply, int received)
{
    return guarded(&g_driver.comResult, [&] { return qx768::dataCom(g_driver, reply, received); });
}

// The first argument is ignored. Values come as two bytes a register, low byte first: a count of 3
// fills six bytes, and 2a 00 reads as 42.
OSTREL_API int OSTREL_CDECL GetRegisterData(int, int areaType, const QString *addressText, int station,
                                            QByteArray *values, int count)
{
    return guarded(0, [&] {
        return qx768::getRegisterData(g_driver, areaType, addressText, station, values, count);
    });
}

OSTREL_API int OSTREL_CDECL SetRegisterData(const QString *hostText, int areaType, const QString *addressText,
                                            int station, const QByteArray *values, int count, int sourceKind,
                                            int sourceId)
{
    return guarded(0, [&] {
        return qx768::setRegisterData(g_driver, hostText, areaType, addressText, station, values, count, sourceKind,
                                      sourceId);
    });
}

} // extern "C"
