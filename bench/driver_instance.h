// The driver as a host sees it: the shared library loaded as the end-to-end
// tests load it and used through its exports only. Each instance may load a
// private copy of the library file, so that every instance has its own
// driver object (the library holds one), and benchmarks of different
// configurations do not share a register image.
#ifndef QX768_BENCH_DRIVER_INSTANCE_H
#define QX768_BENCH_DRIVER_INSTANCE_H

#include "e2e/driver_library.h"

#include <string>

// A copy of the library file in a folder of its own, removed with it.
class LibraryCopy {
public:
    LibraryCopy(const std::string &path, bool make);
    ~LibraryCopy();
    LibraryCopy(const LibraryCopy &) = delete;
    LibraryCopy &operator=(const LibraryCopy &) = delete;

    std::string path;  // what to load: the copy, or the original
    std::string error; // why no copy could be made
private:
    std::string dir;
    std::string copy;
};

class DriverInstance : private LibraryCopy, public DriverLibrary {
public:
    // `path` is the library; a copy of it is loaded when `privateCopy` is set.
    explicit DriverInstance(const std::string &path, bool privateCopy = true);

    bool loaded() const { return LibraryCopy::error.empty() && DriverLibrary::loaded(); }
    std::string problem() const { return LibraryCopy::error.empty() ? DriverLibrary::error : LibraryCopy::error; }
};

// The library built beside the benchmarks, or $QX768_DRIVER when it is set.
std::string defaultDriverPath();

#endif
