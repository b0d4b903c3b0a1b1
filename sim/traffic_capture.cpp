/*
 * Hands traffic to a capture writer, stamping each frame with the system clock as it is recorded.
 * open comes first: it creates line, and while line is null the recording calls do nothing, so
 * callers need not ask whether a capture was wanted. Requests and answers meet in record, which
 * reports the first failed write. finish comes last and turns the writer's count of lost records
 * into the exit status.
 */
#include "traffic_capture.h"

#include <chrono>
#include <cstdio>

namespace sim {

std::uint64_t captureTimeUs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

int TrafficCapture::finish(int status)
{
    if (writer.lost() == 0)
        return status;
    std::fprintf(stderr, "qx768-sim: %s: %llu of %llu records of the capture were not written (first: %s)\n",
                 path.c_str(), static_cast<unsigned long long>(writer.lost()),
                 static_cast<unsigned long long>(writer.lost() + writer.written()), writer.reason().c_str());
    // A failure already in status is kept: 0 becomes 8, but 2 stays 2.
    return status == 0 ? kExitCaptureLost : status;
}

bool TrafficCapture::open(const Options &o, capture::LineKind kind, const std::string &lineName, std::string &error)
{
    if (o.captureFile.empty())
        return true;
    capture::CaptureSettings s;
    s.path = o.captureFile;
    path = o.captureFile;
    s.maxBytes = o.captureMax;
    s.side = capture::Side::Slave;
    s.application = "qx768-sim " QX768_VERSION;
    if (!writer.open(s, error))
        return false;
    line = std::make_unique<capture::LineCapture>(writer, kind, lineName);
    // The constructor above returns no result, so the writer is asked whether adding the line went
    // well.
    if (writer.failed()) {
        error = writer.error();
        return false;
    }
    return true;
}

void TrafficCapture::connected(int connection)
{
    if (line)
        line->connected(connection, captureTimeUs());
}

void TrafficCapture::request(const std::vector<std::uint8_t> &bytes, const std::string &comment, int connection)
{
    record(capture::Direction::ToSlave, bytes, comment, connection);
}

void TrafficCapture::answer(const std::vector<std::uint8_t> &bytes, const std::string &comment, int connection)
{
    record(capture::Direction::ToMaster, bytes, comment, connection);
}

void TrafficCapture::record(capture::Direction direction, const std::vector<std::uint8_t> &bytes,
                            const std::string &comment, int connection)
{
    if (!line || bytes.empty())
        return;
    // Later frames are still offered to the writer after a failure; reported only silences the
    // repeated message.
    if (!line->frame(captureTimeUs(), direction, bytes, comment, connection) && !reported) {
        reported = true;
        std::fprintf(stderr, "qx768-sim: %s: %s; records that cannot be written are dropped and counted\n",
                     path.c_str(), writer.reason().c_str());
    }
}

} // namespace sim
