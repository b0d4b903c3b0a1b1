// A minimal host of the QX768 driver, built against the shipped header
// alone: it loads the library, hands over its settings and callbacks,
// describes its variables and queues a write, runs the exchange loop until
// one full scan is done, then reads the values from the register image.
//
// The line to the PLC is the host's. So that this runs anywhere, a scripted
// PLC (ScriptedLine) stands in for the serial port; replace it with your port.
//
//   minimal_host [LIBRARY]   (default ostrel_qx768: ostrel_qx768.dll beside
//                             the program, libostrel_qx768.so on Linux)
#include <ostrel_qx768/records.h>

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The host's line to the PLC.
class Line {
public:
    virtual ~Line() = default;
    // Sends a frame once the line has been silent for 3.5 character times
    // since its last byte (both directions): at 19200 baud and below 38.5 bit
    // times, above 19200 baud 1.75 ms.
    virtual void send(const QByteArray &frame) = 0;
    // Waits up to timeoutMs for the first byte, then reads until `count`
    // bytes came or the line fell silent; returns what came (maybe nothing).
    virtual QByteArray receive(int count, int timeoutMs) = 0;
};

// A PLC at station 1 answering the two requests this example makes: the write
// of 42 to holding register 2, and the read of holding registers 0 and 1
// (1000 and 1001), whose first try goes unanswered to show a retry.
class ScriptedLine : public Line {
public:
    void send(const QByteArray &frame) override
    {
        std::printf("tx %s\n", frame.toHex(' ').constData());
        pending.clear();
        for (Step &step : script) {
            if (frame != QByteArray::fromHex(step.request))
                continue;
            if (step.unanswered > 0)
                --step.unanswered;
            else
                pending = QByteArray::fromHex(step.reply);
        }
    }
    QByteArray receive(int count, int) override
    {
        const QByteArray reply = pending.left(count);
        std::printf("rx %s\n", reply.isEmpty() ? "(nothing)" : reply.toHex(' ').constData());
        return reply;
    }

private:
    struct Step {
        const char *request;
        const char *reply;
        int unanswered; // tries that get no answer first
    };
    Step script[2] = {
        {"01 06 00 02 00 2a a9 d5", "01 06 00 02 00 2a a9 d5", 0},
        {"01 03 00 00 00 02 c4 0b", "01 03 04 03 e8 03 e9 bb 3d", 1},
    };
    QByteArray pending;
};

constexpr int kResponseTimeoutMs = 1000;
constexpr int kWriteSourceKind = 1; // the host's own numbering, 0..11

// Both callbacks run inside DataCom, on the communication thread, while the
// driver holds its list lock: note what happened and return; never call
// SetRegisterData, AddListWriteVar, AddListOnceReadVar or ReCreatReadVarList
// from here.
void OSTREL_CDECL onceReadDone(int, int sourceKind, int sourceId, int status)
{
    std::printf("once-read %d/%d %s\n", sourceKind, sourceId, status == OnceReadCompleted ? "done" : "failed");
}

void OSTREL_CDECL commError(QList<QueuedRequest> *, int sourceKind, int)
{
    std::printf("a request of kind %d was given up\n", sourceKind);
}

// What a host does with the result of each DataCom call.
void onResult(const ComResult &r)
{
    const int code = r.resultCode;
    if (code == ResultRetry) {
        // The next ComCommunication hands out the same frame again.
        std::printf("   retry\n");
        return;
    }
    if (code == ResultLocalGood || code == ResultForeignGood) {
        std::printf("   good\n");
        return;
    }
    // Given up: the request has left its queue (a cyclic block waits for its
    // next turn), and with one station every queued write went with it. Show
    // the block's values as stale; hand over again the writes still wanted.
    // Each family is its base code plus the request's sourceKind (0..11).
    const int local = code >= ResultForeignGood ? code - ResultForeignGood : code;
    const char *why = local >= ResultLocalWrongLength ? "wrong length"
                      : local >= ResultLocalNoReply   ? "no reply"
                                                      : "bad reply";
    std::printf("   given up (%s): area %d start %d length %d station %d\n", why, r.areaType, r.startAddress,
                r.length, r.station);
}

} // namespace

int main(int argc, char **argv)
{
    QLibrary library(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ostrel_qx768"));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    OstrelQx768Api api;
    if (const char *missing = resolveOstrelQx768Api(api, [&](const char *name) { return library.resolve(name); })) {
        std::fprintf(stderr, "the library lacks %s\n", missing);
        return 1;
    }

    // 1. Settings: the driver keeps this pointer and reads and writes the
    //    record on every exchange, so it lives as long as the driver is used.
    static ComInfo info{};
    info.maxBlockLength = 100;
    info.stationNo = 1;
    info.retryLimit = 3;
    info.localTag = 1;
    info.writeMode = 2; // writes go to the PLC
    api.SetComInfo(&info);

    // 2. Callbacks.
    api.RegistCallBackFuncIntf(onceReadDone, commError);

    // 3. The variables read cyclically: holding registers 0 and 1 (area 7,
    //    one-based address text "1", two words).
    ReadVarInfo level{};
    level.areaType = 7;
    level.addressText = QStringLiteral("1");
    level.hostText = QStringLiteral("level");
    level.count = 2;
    const QList<ReadVarInfo> vars{level};
    api.ReCreatReadVarList(&vars);

    // A write, queued from any thread at any time: 42 to holding register 2
    // (address text "3"), two bytes a word, low byte first.
    const QString setpoint = QStringLiteral("setpoint");
    const QString setpointAddress = QStringLiteral("3");
    const QByteArray value("\x2a\x00", 2);
    api.SetRegisterData(&setpoint, 7, &setpointAddress, 0, &value, 1, kWriteSourceKind, 1);

    // 4. The exchange loop, on one thread: ask for a frame, send it, hand the
    //    reply back. Here it ends after one full scan (scanDone).
    ScriptedLine line;
    for (int turn = 0; turn < 100 && info.scanDone == 0; ++turn) {
        PendingFrame *frame = api.ComCommunication();
        if (frame == nullptr) {
            // Nothing to send now; asking again at once is fine too.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        line.send(frame->bytes.left(frame->sendLength));
        // replyLength 0: a broadcast, which no station answers.
        const QByteArray reply =
            frame->replyLength > 0 ? line.receive(frame->replyLength, kResponseTimeoutMs) : QByteArray();
        // The frame belongs to the driver and is gone after this call.
        const ComResult *result = api.DataCom(&reply, reply.size());
        onResult(*result);
    }

    // 5. Values from the register image, from any thread.
    QByteArray values;
    const QString first = QStringLiteral("1");
    api.GetRegisterData(0, 7, &first, 0, &values, 3);
    for (int i = 0; i < 3; ++i) {
        const int word = static_cast<unsigned char>(values.at(2 * i)) |
                         static_cast<unsigned char>(values.at(2 * i + 1)) << 8;
        std::printf("holding register %d = %d\n", i, word);
    }
    return info.scanDone == 1 ? 0 : 1;
}
