/*
 * Loads the driver at construction and resolves its exports by name into the inherited API, with
 * one implementation for Windows and one for dlopen platforms; on failure the handle stays null
 * and the reason is in error, so check loaded() before calling an export.
 */
#include "driver_library.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>

DriverLibrary::DriverLibrary(const char *path)
{
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        char code[32];
        std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(GetLastError()));
        error = std::string("LoadLibrary failed with error ") + code;
        return;
    }
    handle = module;
    const char *missing = resolveOstrelQx768Api(
        *this, [module](const char *name) { return reinterpret_cast<void *>(GetProcAddress(module, name)); });
    if (missing != nullptr) {
        error = std::string("missing export ") + missing;
        // Clearing the handle after unloading keeps the destructor from freeing the module a
        // second time.
        FreeLibrary(module);
        handle = nullptr;
    }
}

DriverLibrary::~DriverLibrary()
{
    if (handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(handle));
}

#else
#include <dlfcn.h>

DriverLibrary::DriverLibrary(const char *path)
{
    // RTLD_NOW makes an undefined function symbol fail here instead of at its first call.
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
#endif
