// The driver loaded at run time, as an HMI runtime loads it: every export
// resolved by name from the shared library.
#ifndef QX768_HOST_DRIVER_API_H
#define QX768_HOST_DRIVER_API_H

#include "driver/records.h"

#include <QLibrary>
#include <QString>

class DriverApi {
public:
    // Loads the library and resolves all thirteen exports; on failure returns
    // false with a message naming the library or the missing export.
    bool load(const QString &path, QString &error);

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
    QLibrary library;
};

#endif
