#include "session/read_plan.h"

#include "session/merged_reads.h"

#include "protocol/areas.h"

namespace host {

int requestElements(const QueuedRequest &r)
{
    return qx768::isBitArea(r.areaType) ? 8 * r.length : r.length;
}

ReadPlan::ReadPlan(OstrelQx768Api &a, Settings s) : api(a), settings(std::move(s)) {}

bool ReadPlan::wouldTake(const QueuedRequest &r) const
{
    return !settings.recordFraming && r.operation == 0 &&
           settings.exact.wouldTake(r.station, r.areaType, r.startAddress, requestElements(r));
}

QStringList ReadPlan::refused(const QueuedRequest &r, const Verdict &v)
{
    QStringList names;
    if (settings.recordFraming || v.outcome != Outcome::Exception || (v.exceptionCode != 2 && v.exceptionCode != 3))
        return names;
    for (int i : settings.exact.refuse(r.station, r.areaType, r.startAddress, requestElements(r)))
        names << settings.variables.value(i).hostText;
    if (names.isEmpty())
        return names;
    QList<ReadVarInfo> cyclic;
    for (int i = 0; i < settings.variables.size(); ++i)
        if (!settings.exact.exact(i))
            cyclic.append(settings.variables.at(i));
    if (settings.mergeBlockLength > 0)
        cyclic = mergedReads(cyclic, settings.mergeBlockLength);
    settings.blocks = api.ReCreatReadVarList(&cyclic);
    return names;
}

} // namespace host
