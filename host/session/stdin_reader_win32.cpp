#include "session/stdin_reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <windows.h>

namespace host {

namespace {

// Standard input cannot be waited on with a timeout on Windows in every form
// it comes in (a console read returns at the end of the line typed; Wine
// cannot look into a pipe from its Unix side), so one thread of the process
// reads it with blocking reads into this buffer, and readStdin waits on the
// buffer. The thread may be blocked in a read when the program ends: it
// touches nothing but this state, which is never freed.
struct Pump {
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    bool ended = false;
};

Pump &pump()
{
    static Pump *const started = [] {
        auto *p = new Pump;
        std::thread([p] {
            const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            char buffer[4096];
            for (;;) {
                DWORD n = 0;
                const bool got = in != nullptr && in != INVALID_HANDLE_VALUE &&
                                 ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0;
                std::lock_guard<std::mutex> lock(p->mutex);
                if (got)
                    p->bytes.append(buffer, n);
                else
                    p->ended = true;
                p->changed.notify_all();
                if (!got)
                    return;
            }
        }).detach();
        return p;
    }();
    return *started;
}

} // namespace

StdinRead readStdin(char *buffer, std::size_t size, int ms, std::size_t &count)
{
    Pump &p = pump();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.changed.wait_for(lock, std::chrono::milliseconds(ms), [&p] { return !p.bytes.empty() || p.ended; });
    if (p.bytes.empty())
        return p.ended ? StdinRead::End : StdinRead::Nothing;
    count = std::min(size, p.bytes.size());
    std::memcpy(buffer, p.bytes.data(), count);
    p.bytes.erase(0, count);
    return StdinRead::Bytes;
}

} // namespace host
