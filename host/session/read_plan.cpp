/*
 * Decides when a refused cyclic request hands its variables to the exact reads, and makes the
 * driver's list again from those that stay. wouldTake only asks; refused makes the change.
 */
#include "session/read_plan.h"

#include "session/merged_reads.h"

#include "protocol/areas.h"

namespace host {

int requestElements(const QueuedRequest &r)
{
    // A bit block of length 2 covers 16 elements; a length of 2 elsewhere is 2 elements.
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
    if (!settings.variables)
        return names;
    const QList<int> made = settings.exact.refuse(r.station, r.areaType, r.startAddress, requestElements(r));
    if (made.isEmpty())
        return names;
    // The exact reads name variables by position in this list, so its order must stay the same.
    const QList<ReadVarInfo> variables = settings.variables();
    for (int i : made)
        names << variables.value(i).hostText;
    QList<ReadVarInfo> cyclic;
    for (int i = 0; i < variables.size(); ++i)
        if (!settings.exact.exact(i))
            cyclic.append(variables.at(i));
    // Merging comes after the filter, because the positions tested above are those of unmerged
    // variables.
    if (settings.mergeBlockLength > 0)
        cyclic = mergedReads(cyclic, settings.mergeBlockLength);
    settings.blocks = api.ReCreatReadVarList(&cyclic);
    return names;
}

} // namespace host
