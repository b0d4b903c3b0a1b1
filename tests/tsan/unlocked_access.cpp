// Proof that the tsan build still reports a race: AddListReadVar takes no
// lock (a host may call it only while no other thread uses the lists); here
// one thread calls it while the communication loop runs on another. The
// test expects ThreadSanitizer to report the race (or the use of freed
// memory that follows from it).
#include "driver_library.h"
#include "scripted_plc.h"
#include "support/host_records.h"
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
    std::atomic<int> passes{0};
    std::thread loop([&] {
        ScriptedPlc plc;
        while (!done) {
            PendingFrame *f = lib.ComCommunication();
            if (f == nullptr)
                continue;
            const QByteArray reply = plc.answer(f->bytes.left(f->sendLength), false);
            lib.DataCom(&reply, reply.size());
            ++passes;
        }
    });
    // Appends while the loop chooses from the same list, until the loop has
    // made a good number of choices meanwhile.
    VarRequest r = request(7, 0, 1);
    for (int i = 0; passes < 200 || i < 1000; ++i) {
        r.startAddress = i % 1000;
        lib.AddListReadVar(&r);
    }
    done = true;
    loop.join();
    std::printf("no report\n");
    return 0;
}
