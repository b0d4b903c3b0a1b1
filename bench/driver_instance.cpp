#include "driver_instance.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <unistd.h>

DriverInstance::DriverInstance(const std::string &path, bool privateCopy)
{
    std::string load = path;
    if (privateCopy) {
        char dir[] = "/tmp/qx768-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            error = "cannot create a folder for the library copy";
            return;
        }
        copyDir = dir;
        copyPath = copyDir + "/libostrel_qx768.so";
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(copyPath, std::ios::binary);
        out << in.rdbuf();
        out.close();
        if (!in || !out) {
            error = "cannot copy " + path;
            return;
        }
        load = copyPath;
    }
    handle = dlopen(load.c_str(), RTLD_NOW | RTLD_LOCAL);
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

DriverInstance::~DriverInstance()
{
    if (handle != nullptr)
        dlclose(handle);
    if (!copyPath.empty())
        ::unlink(copyPath.c_str());
    if (!copyDir.empty())
        ::rmdir(copyDir.c_str());
}

std::string defaultDriverPath()
{
    const char *env = std::getenv("QX768_DRIVER");
    return env != nullptr && *env != '\0' ? env : QX768_LIBRARY_PATH;
}
