// The driver loaded as a host loads it: dlopen and its exported names only.
#ifndef QX768_TESTS_DRIVER_LIBRARY_H
#define QX768_TESTS_DRIVER_LIBRARY_H

#include "driver/records.h"

#include <string>

class DriverLibrary {
public:
    explicit DriverLibrary(const char *path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    bool loaded() const { return handle != nullptr; }
    std::string error;

    SetComInfoFn SetComInfo = nullptr;
    RegistCallBackFuncIntfFn RegistCallBackFuncIntf = nullptr;
    FlashLocalRegisterFn FlashLocalRegister = nullptr;
    QueryFinishFlagFn QueryFinishFlag = nullptr;
    PLCAddressChangeIntefFn PLCAddressChangeIntef = nullptr;
    AddListReadVarFn AddListReadVar = nullptr;
    ReCreatReadVarListFn ReCreatReadVarList = nullptr;
    AddListWriteVarFn AddListWriteVar = nullptr;
    AddListOnceReadVarFn AddListOnceReadVar = nullptr;
    ComCommunicationFn ComCommunication = nullptr;
    DataComFn DataCom = nullptr;
    GetRegisterDataFn GetRegisterData = nullptr;
    SetRegisterDataFn SetRegisterData = nullptr;

private:
    void *handle = nullptr;
};

#endif
