// What a scan reads: the driver's cyclic list, built from the variables
// that are not read exactly, and the host's exact reads (exact_reads.h).
// A slave that refuses a block it lacks a point of (exception 2, illegal
// data address, or 3, illegal data value, from some) hands the block's
// variables to the exact reads, and the cyclic list is made again without
// them. The record framing's PLCs read the driver's blocks.
#ifndef QX768_HOST_READ_PLAN_H
#define QX768_HOST_READ_PLAN_H

#include "session/exact_reads.h"
#include "session/verdict.h"

#include "ostrel_qx768/records.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace host {

class ReadPlan {
public:
    struct Settings {
        int blocks = 0; // entries of the cyclic read list as it was built
        ExactReads exact;
        // All the variables, in the order the cyclic list is built from,
        // made only when the list is rebuilt (null: never rebuilt).
        std::function<QList<ReadVarInfo>()> variables;
        // Several stations: the list is handed over as merged runs of this
        // block length (merged_reads.h); 0: as the variables are.
        int mergeBlockLength = 0;
        bool recordFraming = false;
    };
    ReadPlan(OstrelQx768Api &api, Settings settings);

    int blocks() const { return settings.blocks; }
    const ExactReads &exact() const { return settings.exact; }
    // A refusal of the driver's request would hand variables to the exact reads.
    bool wouldTake(const QueuedRequest &request) const;
    // The verdict of a cyclic request the driver gave up: a refusal of
    // this kind makes its variables exact and rebuilds the cyclic list.
    // Their names, or none when nothing changed.
    QStringList refused(const QueuedRequest &request, const Verdict &verdict);

private:
    OstrelQx768Api &api;
    Settings settings;
};

// The request's length in elements (a bit block's counts bytes of eight bits).
int requestElements(const QueuedRequest &request);

} // namespace host

#endif
