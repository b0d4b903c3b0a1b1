// The thread contract under load: the communication loop against a scripted
// PLC, and four host threads at the same time calling GetRegisterData,
// SetRegisterData, AddListWriteVar, AddListOnceReadVar and
// ReCreatReadVarList, in one-station, several-stations and record framing.
// Built with ThreadSanitizer, any unsynchronised access fails the run. The
// run lasts QX768_STRESS_SECONDS (2 by default) in each mode.
#include "driver_library.h"
#include "scripted_plc.h"
#include "support/hex.h"
#include "support/host_records.h"
#include "support/test_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Atomic because the callbacks can run while several threads are inside the library. Nothing
// resets them, so within one process the totals carry on from mode to mode.
std::atomic<int> g_onceReads{0};
std::atomic<int> g_commErrors{0};
void OSTREL_CDECL onOnceReadDone(int, int, int, int) { ++g_onceReads; }
void OSTREL_CDECL onCommError(QList<QueuedRequest> *, int, int) { ++g_commErrors; }

struct Mode {
    const char *name;
    int multiStation;
    int altFraming;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside Mode; failures
// then show the mode's name instead of raw bytes.
void PrintTo(const Mode &mode, std::ostream *os) { *os << mode.name; }

class Stress : public ::testing::TestWithParam<Mode> {};

} // namespace

TEST_P(Stress, LoopAndFourHostThreads)
{
    const Mode mode = GetParam();
    const char *env = std::getenv("QX768_STRESS_SECONDS");
    // Whole seconds; atoi turns text without a number into 0, which leaves the host threads no
    // time to run.
    const auto duration = std::chrono::seconds(env ? std::atoi(env) : 2);
    DriverLibrary lib(QX768_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    ComInfo info = testSettings();
    info.multiStation = mode.multiStation;
    info.altFraming = mode.altFraming;
    lib.SetComInfo(&info);
    lib.RegistCallBackFuncIntf(onOnceReadDone, onCommError);
    // Stations count from 1, so 1 + i % stations below gives 1, 2, 3 in turn, or just 1 in the
    // one-station modes.
    const int stations = mode.multiStation ? 3 : 1;
    const QList<ReadVarInfo> vars{var(7, 1, 40, 1), var(1, 1, 32, 1), var(9, 1, 20, 2), var(2, 9, 16, 3)};
    lib.ReCreatReadVarList(&vars);

    ScriptedPlc plc;
    std::atomic<bool> stop{false};
    std::atomic<long> exchanges{0};
    // Once started, this thread alone uses plc, which therefore needs no lock.
    std::thread loop([&] {
        // Counts frames, not turns of the loop, as a null frame skips the increment. Passes 50, 51
        // and 52 leave remainders 0, 1 and 2 and get the NoReply fault; pass 53 is answered again.
        int pass = 0;
        while (!stop) {
            PendingFrame *f = lib.ComCommunication();
            if (f == nullptr)
                continue;
            const QByteArray frame = f->bytes.left(f->sendLength);
            // Now and then replies go missing, three in a row, so that
            // retries, give-ups and purges happen under load too.
            plc.faults = {++pass % 50 < 3 ? Fault::NoReply : Fault::None};
            const QByteArray reply = plc.answer(frame, info.altFraming != 0);
            // Called for each frame, also when the fault withholds the reply, so that no exchange
            // is left open before the next ComCommunication.
            lib.DataCom(&reply, reply.size());
            ++exchanges;
        }
    });

    const auto until = std::chrono::steady_clock::now() + duration;
    const auto running = [&] { return std::chrono::steady_clock::now() < until; };
    std::vector<std::thread> hosts;
    hosts.emplace_back([&] { // display
        const QString address = qs("1");
        while (running()) {
            for (int s = 1; s <= stations; ++s) {
                QByteArray values;
                lib.GetRegisterData(0, 7, &address, s, &values, 40);
                lib.GetRegisterData(0, 1, &address, s, &values, 32);
            }
        }
    });
    hosts.emplace_back([&] { // operator writes
        for (int i = 0; running(); ++i) {
            // Addresses cycle through 100 to 119: turn 45 writes the bytes 45 and 0 to address
            // 105, at station 1 in every mode.
            const QString address = QString::number(100 + i % 20);
            const QByteArray word = QByteArray(1, static_cast<char>(i)) + QByteArray(1, '\0');
            lib.SetRegisterData(nullptr, 7, &address, 1 + i % stations, &word, 1, 0, 1);
            const QByteArray bit(1, static_cast<char>(i & 1));
            lib.SetRegisterData(nullptr, 1, &address, 1 + i % stations, &bit, 1, 0, 1);
        }
    });
    hosts.emplace_back([&] { // pass-through writes and once-reads of another requester
        for (int i = 0; running(); ++i) {
            VarRequest w = writeRequest(9, i % 50, 1, hex("34 12"), 1 + i % stations);
            lib.AddListWriteVar(&w, i % 2);
            VarRequest r = request(7, 0, 3, 1 + i % stations);
            r.addressText = QString::number(1 + i % 100);
            r.sourceKind = 2;
            r.sourceId = i % 7;
            lib.AddListOnceReadVar(&r, 0);
            // A pause of 1 ms every 64 turns limits how fast this thread adds requests.
            if (i % 64 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    hosts.emplace_back([&] { // configuration changes
        for (int i = 0; running(); ++i) {
            // Odd turns move the area 7 variable: turn 7 asks for address 8, at station 2 when
            // there are three. Even turns bring back vars.
            const QList<ReadVarInfo> changed{var(7, 1 + i % 30, 40, 1 + i % stations), var(1, 1, 32, 1),
                                             var(8, 1, 10, 2)};
            lib.ReCreatReadVarList(i % 2 ? &changed : &vars);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The order matters: the hosts end by themselves at the deadline while the loop still serves
    // them, and only then is the loop told to stop. Both joins must come before the locals
    // captured by reference go out of scope.
    for (std::thread &t : hosts)
        t.join();
    stop = true;
    loop.join();
    EXPECT_GT(exchanges.load(), 0);
    EXPECT_GT(g_commErrors.load(), 0);
    std::printf("%s: %ld exchanges, %d give-ups, %d once-reads reported\n", mode.name, exchanges.load(),
                g_commErrors.load(), g_onceReads.load());
}

// Mode::name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Modes, Stress,
                         ::testing::Values(Mode{"OneStation", 0, 0}, Mode{"SeveralStations", 1, 0},
                                           Mode{"RecordFraming", 0, 1}),
                         [](const ::testing::TestParamInfo<Mode> &p) { return std::string(p.param.name); });
