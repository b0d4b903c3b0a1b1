/*
 * Forwards four queueing calls and returns their results unchanged. Appending a cyclic read gets
 * no lock, so callers must not overlap it with the scheduler.
 */
#include "driver/list_calls.h"

#include "driver/driver_parts.h"
#include "varlist/cyclic_read_list.h"
#include "varlist/write_queue.h"

namespace qx768 {

int addListReadVar(Ostrel_QX768 &d, const VarRequest &request)
{
    return appendReadRequest(d.readVarList, request);
}

int reCreatReadVarList(Ostrel_QX768 &d, const QList<ReadVarInfo> *vars)
{
    return rebuildReadList(d.readVarList, d.listMutex, d.completedCount, d.settings, vars);
}

int addListWriteVar(Ostrel_QX768 &d, const VarRequest *request, int mode)
{
    return queueWrite(d.writeVarList, d.listMutex, request, mode);
}

int addListOnceReadVar(Ostrel_QX768 &d, VarRequest *request, int mode)
{
    // The wrapper keeps the list and its key index in step.
    return queueOnceRead(onceReadQueue(d), d.listMutex, d.settings, request, mode);
}

} // namespace qx768
