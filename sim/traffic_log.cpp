/*
 * Prints traffic on standard error, one line a call, stamped with local time.
 */
#include "traffic_log.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace sim {

namespace {

std::string hexText(const std::vector<std::uint8_t> &bytes)
{
    std::string text;
    // Two digits, a space and the terminating zero fill the four bytes.
    char cell[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

} // namespace

void logTraffic(const char *direction, const std::vector<std::uint8_t> &bytes, const std::string &note)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // The type of tv_sec is not time_t on every platform, so a copy gives the conversion a pointer
    // of the right type.
    const time_t seconds = tv.tv_sec;
    tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // Microseconds are cut to milliseconds, not rounded: 7999 prints as .007.
    std::fprintf(stderr, "%02d:%02d:%02d.%03ld %s %s%s%s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(tv.tv_usec / 1000), direction, hexText(bytes).c_str(), note.empty() ? "" : "  # ",
                 note.c_str());
}

} // namespace sim
