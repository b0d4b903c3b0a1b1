// /metrics: the poller's counters and values in the Prometheus text
// exposition format (version 0.0.4).
#ifndef QX768_HOST_METRICS_H
#define QX768_HOST_METRICS_H

#include "northbound/value_record.h"

#include <QByteArray>

// Replaces `out` with the exposition of `snapshot` (null: before the first
// scan, only the poller's own metrics); ages are counted to `nowMs`.
void writeMetrics(const northbound::ValueSnapshot *snapshot, const char *version, qint64 nowMs, QByteArray &out);

#endif
