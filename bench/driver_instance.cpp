/*
 * LibraryCopy is the first base, so the path is settled before DriverLibrary loads it, and a
 * copied file is removed only after DriverLibrary has been destroyed.
 */
#include "driver_instance.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

LibraryCopy::LibraryCopy(const std::string &original, bool make) : path(original)
{
    if (!make)
        return;
    char folder[] = "/tmp/qx768-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        error = "cannot create a folder for the library copy";
        return;
    }
    dir = folder;
    copy = dir + "/libostrel_qx768.so";
    std::ifstream in(original, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    // Closing flushes the stream, so a failed last write still shows in the check below; on
    // failure path keeps naming the original.
    out.close();
    if (!in || !out) {
        error = "cannot copy " + original;
        return;
    }
    path = copy;
}

LibraryCopy::~LibraryCopy()
{
    if (!copy.empty())
        ::unlink(copy.c_str());
    if (!dir.empty())
        ::rmdir(dir.c_str());
}

DriverInstance::DriverInstance(const std::string &library, bool privateCopy)
    : LibraryCopy(library, privateCopy), DriverLibrary(LibraryCopy::path.c_str())
{
}

std::string defaultDriverPath()
{
    // A variable set to an empty string counts as unset.
    const char *env = std::getenv("QX768_DRIVER");
    return env != nullptr && *env != '\0' ? env : QX768_LIBRARY_PATH;
}
