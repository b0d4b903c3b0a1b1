#include "process_cpu.h"

#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>

namespace {

// The time a task has run on a CPU, in nanoseconds: the first field of its
// schedstat, which the scheduler keeps exactly (stat's user and system
// times are in clock ticks, 10 ms, and sampled).
long long taskNs(const std::string &path)
{
    std::ifstream in(path);
    long long ns = -1;
    if (!(in >> ns))
        return -1;
    return ns;
}

} // namespace

ProcessCpu processCpu(long long pid)
{
    ProcessCpu cpu;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return cpu;
    cpu.allNs = 0;
    while (const dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const long long ns = taskNs(tasks + "/" + e->d_name + "/schedstat");
        if (ns < 0) {
            cpu.allNs = -1;
            break;
        }
        cpu.allNs += ns;
        if (std::to_string(pid) == e->d_name)
            cpu.mainNs = ns;
    }
    closedir(dir);
    return cpu;
}

long long threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}
