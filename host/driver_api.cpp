/*
 * Binds the driver's exports by name to typed function pointers. load() goes through all the names
 * even after one is missing, and the pointers are complete only when it has returned true.
 */
#include "driver_api.h"

namespace {

template <typename Fn> bool resolve(QLibrary &library, const char *name, Fn &fn, QString &error)
{
    // The cast checks nothing: the pointer type has to match the export's real signature.
    fn = reinterpret_cast<Fn>(library.resolve(name));
    if (fn == nullptr && error.isEmpty())
        error = QStringLiteral("%1 does not export %2").arg(library.fileName(), QString::fromLatin1(name));
    return fn != nullptr;
}

} // namespace

bool DriverApi::load(const QString &path, QString &error)
{
    library.setFileName(path);
    if (!library.load()) {
        error = QStringLiteral("cannot load the driver %1: %2").arg(path, library.errorString());
        return false;
    }
    // resolve() writes only into an empty error, so text left by the caller would hide the first
    // missing export's name.
    error.clear();
    bool ok = resolve(library, "SetComInfo", SetComInfo, error);
    // From here on the call stands left of &&, so that it runs even when ok is already false.
    ok = resolve(library, "RegistCallBackFuncIntf", RegistCallBackFuncIntf, error) && ok;
    ok = resolve(library, "FlashLocalRegister", FlashLocalRegister, error) && ok;
    ok = resolve(library, "QueryFinishFlag", QueryFinishFlag, error) && ok;
    ok = resolve(library, "PLCAddressChangeIntef", PLCAddressChangeIntef, error) && ok;
    ok = resolve(library, "AddListReadVar", AddListReadVar, error) && ok;
    ok = resolve(library, "ReCreatReadVarList", ReCreatReadVarList, error) && ok;
    ok = resolve(library, "AddListWriteVar", AddListWriteVar, error) && ok;
    ok = resolve(library, "AddListOnceReadVar", AddListOnceReadVar, error) && ok;
    ok = resolve(library, "ComCommunication", ComCommunication, error) && ok;
    ok = resolve(library, "DataCom", DataCom, error) && ok;
    ok = resolve(library, "GetRegisterData", GetRegisterData, error) && ok;
    ok = resolve(library, "SetRegisterData", SetRegisterData, error) && ok;
    return ok;
}
