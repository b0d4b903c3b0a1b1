// Proof that the tsan build still reports a race: AddListReadVar takes no
// lock (a host may call it only while no other thread uses the lists); here
// one thread calls it while the communication loop runs on another. The
// test expects ThreadSanitizer's report.
#include "driver_library.h"
#include "support/test_settings.h"

#include <atomic>
#include <cstdio>
#include <thread>

int main()
{
    DriverLibrary lib(QX768_LIBRARY_PATH);
    if (!lib.loaded()) {
        std::fprintf(stderr, "%s\n", lib.error.c_str());
        return 2;
    }
    ComInfo info = testSettings();
    lib.SetComInfo(&info);
    std::atomic<bool> done{false};
    std::thread loop([&] {
        while (!done) {
            if (lib.ComCommunication() != nullptr)
                lib.DataCom(nullptr, 0);
        }
    });
    VarRequest r{};
    r.areaType = 7;
    r.station = 1;
    r.length = 1;
    for (int i = 0; i < 1000; ++i) {
        r.startAddress = i;
        lib.AddListReadVar(&r);
    }
    done = true;
    loop.join();
    std::printf("no report\n");
    return 0;
}
