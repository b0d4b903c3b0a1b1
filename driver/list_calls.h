// The list calls of the host interface on a driver object: each hands the
// lists, the lock and the settings it needs to the variable-list layer.
#ifndef OSTREL_DRIVER_LIST_CALLS_H
#define OSTREL_DRIVER_LIST_CALLS_H

#include "ostrel_qx768/records.h"

class Ostrel_QX768;

namespace qx768 {

// AddListReadVar: appends a copy of the request; takes no lock.
int addListReadVar(Ostrel_QX768 &driver, const VarRequest &request);
// ReCreatReadVarList: see rebuildReadList.
int reCreatReadVarList(Ostrel_QX768 &driver, const QList<ReadVarInfo> *vars);
// AddListWriteVar: see queueWrite.
int addListWriteVar(Ostrel_QX768 &driver, const VarRequest *request, int mode);
// AddListOnceReadVar: see queueOnceRead.
int addListOnceReadVar(Ostrel_QX768 &driver, VarRequest *request, int mode);

} // namespace qx768

#endif
