#include "process_cpu.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// User and system time of a task from its stat (fields 14 and 15, in clock
// ticks, counted after the command name, which may hold spaces).
long long taskNs(const std::string &path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long user = -1, system = -1;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14)
            user = std::stoll(field);
        if (k == 15)
            system = std::stoll(field);
    }
    if (user < 0 || system < 0)
        return -1;
    return (user + system) * (1000000000LL / sysconf(_SC_CLK_TCK));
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
        const long long ns = taskNs(tasks + "/" + e->d_name + "/stat");
        if (ns >= 0)
            cpu.allNs += ns;
        if (std::to_string(pid) == e->d_name)
            cpu.mainNs = ns;
    }
    closedir(dir);
    return cpu;
}

long long threadCpuNs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000000LL + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
}
