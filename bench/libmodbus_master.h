// The libmodbus master of bench/compare, on a pty or over TCP alike: station
// 1's `words` holding registers read in a loop, with the CPU of this thread.
#ifndef QX768_BENCH_LIBMODBUS_MASTER_H
#define QX768_BENCH_LIBMODBUS_MASTER_H

#include "rates.h"

#include <modbus.h>

// Takes `ctx` as modbus_new_rtu or modbus_new_tcp made it (null: that
// failed, the error is in errno), connects it and frees it.
Rate libmodbusReadLoop(modbus_t *ctx, int words, double seconds);

#endif
