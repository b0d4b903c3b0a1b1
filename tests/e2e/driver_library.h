// The driver loaded as a host loads it (dlopen, or LoadLibrary on Windows)
// and used through its exported names only.
#ifndef QX768_TESTS_DRIVER_LIBRARY_H
#define QX768_TESTS_DRIVER_LIBRARY_H

#include "ostrel_qx768/records.h"

#include <string>

class DriverLibrary : public OstrelQx768Api {
public:
    explicit DriverLibrary(const char *path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    bool loaded() const { return handle != nullptr; }
    std::string error;

private:
    void *handle = nullptr;
};

#endif
