#include "driver_library.h"

#include <dlfcn.h>

DriverLibrary::DriverLibrary(const char *path)
{
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return;
    }
    const char *missing = resolveOstrelQx768Api(*this, [this](const char *name) { return dlsym(handle, name); });
    if (missing != nullptr) {
        error = std::string("missing export ") + missing;
        dlclose(handle);
        handle = nullptr;
    }
}

DriverLibrary::~DriverLibrary()
{
    if (handle != nullptr)
        dlclose(handle);
}
