#include "driver_library.h"

#include <dlfcn.h>

namespace {
template <typename Fn> bool resolve(void *handle, const char *name, Fn &fn, std::string &error)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr)
        error += std::string("missing export ") + name + "; ";
    return fn != nullptr;
}
} // namespace

DriverLibrary::DriverLibrary(const char *path)
{
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return;
    }
    bool ok = resolve(handle, "SetComInfo", SetComInfo, error);
    ok &= resolve(handle, "RegistCallBackFuncIntf", RegistCallBackFuncIntf, error);
    ok &= resolve(handle, "FlashLocalRegister", FlashLocalRegister, error);
    ok &= resolve(handle, "QueryFinishFlag", QueryFinishFlag, error);
    ok &= resolve(handle, "PLCAddressChangeIntef", PLCAddressChangeIntef, error);
    ok &= resolve(handle, "AddListReadVar", AddListReadVar, error);
    ok &= resolve(handle, "ReCreatReadVarList", ReCreatReadVarList, error);
    ok &= resolve(handle, "AddListWriteVar", AddListWriteVar, error);
    ok &= resolve(handle, "AddListOnceReadVar", AddListOnceReadVar, error);
    ok &= resolve(handle, "ComCommunication", ComCommunication, error);
    ok &= resolve(handle, "DataCom", DataCom, error);
    ok &= resolve(handle, "GetRegisterData", GetRegisterData, error);
    ok &= resolve(handle, "SetRegisterData", SetRegisterData, error);
    if (!ok) {
        dlclose(handle);
        handle = nullptr;
    }
}

DriverLibrary::~DriverLibrary()
{
    if (handle != nullptr)
        dlclose(handle);
}
