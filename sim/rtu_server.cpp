// The serial line's run loop, one for every system: each wait on the line
// (line.h) ends in bytes, a silence that ends the frame, or the stop signal.
#include "rtu_server.h"

#include "answer_sender.h"

#include <cstdio>

namespace sim {

namespace {

constexpr int kIdlePollMs = 500;
constexpr std::size_t kReadChunk = 512;

} // namespace

int RtuServer::runSerial(int stopFd)
{
    SerialLine &serial = line.serial();
    for (;;) {
        std::uint8_t buffer[kReadChunk];
        std::size_t got = 0;
        std::string why;
        switch (serial.read(buffer, sizeof buffer, framer.idle() ? kIdlePollMs : line.gapMs(), stopFd, got, why)) {
        case LineRead::Stopped: return 0;
        case LineRead::Failed: std::fprintf(stderr, "qx768-sim: %s\n", why.c_str()); return 1;
        case LineRead::Again: break;
        case LineRead::Silence:
            // Silence ends a frame, whatever it holds.
            if (!framer.idle())
                serve(framer.silence(), stopFd);
            break;
        case LineRead::Bytes:
            for (const Frame &request : framer.push(buffer, got))
                serve(request, stopFd);
            break;
        }
    }
}

void RtuServer::serve(const Frame &request, int stopFd)
{
    const AnswerLine to{faults, capture, options.verbose, options.echo, 0};
    SerialLine &serial = line.serial();
    sendOnLine(to, answer(to, request), stopFd, [&](const std::vector<std::uint8_t> &bytes) {
        const Written w = serial.write(bytes, stopFd);
        if (w == Written::Dropped && options.verbose)
            std::fprintf(stderr, "qx768-sim: the line takes no more bytes: the rest of the answer is dropped\n");
        return w == Written::All || w == Written::Dropped;
    });
}

} // namespace sim
