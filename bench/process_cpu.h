// CPU time of another process as the scheduler accounts it, in nanoseconds
// (/proc/PID/task/*/schedstat), read while it runs: of all its threads, and
// of its main thread alone.
#ifndef QX768_BENCH_PROCESS_CPU_H
#define QX768_BENCH_PROCESS_CPU_H

struct ProcessCpu {
    long long allNs = -1;  // every thread
    long long mainNs = -1; // the main thread (qx768-poll's display)
};

ProcessCpu processCpu(long long pid);

// This thread's CPU time (CLOCK_THREAD_CPUTIME_ID), in nanoseconds.
long long threadCpuNs();

#endif
