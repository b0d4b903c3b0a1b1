// qx768-poll as a contender of bench/compare: one variable of `words`
// holding registers polled with no pause (-l 0) on the line that `lineArgs`
// give, its table drawn as it is for a user (at most 10 times a second).
// Its rate comes from the exchange counter under the tables, between the
// first one after the warm-up and the last one in the window; its CPU over the same span from the kernel's accounting of the
// process (process_cpu.h), the main thread's (the display) apart.
#ifndef QX768_BENCH_POLL_CONTENDER_H
#define QX768_BENCH_POLL_CONTENDER_H

#include "rates.h"

#include <QStringList>
#include <string>

Rate pollLoop(const std::string &poll, const std::string &driver, const QStringList &lineArgs, int words,
              double seconds);

#endif
