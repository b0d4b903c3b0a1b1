// The driver as a host sees it: the shared library loaded with dlopen and
// used through its exports only. Each instance loads a private copy of the
// library file, so every instance has its own driver object (the library
// holds one), and benchmarks of different configurations do not share a
// register image.
#ifndef QX768_BENCH_DRIVER_INSTANCE_H
#define QX768_BENCH_DRIVER_INSTANCE_H

#include "ostrel_qx768/records.h"

#include <string>

class DriverInstance : public OstrelQx768Api {
public:
    // `path` is the library; a copy of it is loaded when `privateCopy` is set.
    explicit DriverInstance(const std::string &path, bool privateCopy = true);
    ~DriverInstance();
    DriverInstance(const DriverInstance &) = delete;
    DriverInstance &operator=(const DriverInstance &) = delete;

    bool loaded() const { return handle != nullptr; }
    std::string error;

private:
    void *handle = nullptr;
    std::string copyDir;
    std::string copyPath;
};

// The library built beside the benchmarks, or $QX768_DRIVER when it is set.
std::string defaultDriverPath();

#endif
