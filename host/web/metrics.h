// /metrics: the poller's counters and values in the Prometheus text
// exposition format (version 0.0.4).
#ifndef QX768_HOST_METRICS_H
#define QX768_HOST_METRICS_H

#include "northbound/value_record.h"

#include <QByteArray>

#include <vector>

namespace host {

// A value's labels, {name="...",station="...",table="...",address="..."}
// and a space: the same from scan to scan, so a server makes them once.
QByteArray valueLabels(const northbound::ValueRecord &value);

// Replaces `out` with the exposition of `snapshot` (null: before the first
// scan, only the poller's own metrics); ages are counted to `nowMs`.
// `labels` holds valueLabels() of each of the snapshot's values, in their
// order (null, or of another length: made here).
void writeMetrics(const northbound::ValueSnapshot *snapshot, const char *version, qint64 nowMs, QByteArray &out,
                  const std::vector<QByteArray> *labels = nullptr);

} // namespace host

#endif
