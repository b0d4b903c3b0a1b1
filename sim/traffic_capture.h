// --capture: the simulator's side of the line into a capture file. Each
// request received is recorded, answered or not, with a comment when it
// was not answered (why, as the --verbose log says it); each answer as it
// went out, with the faults applied to it. Nothing is recorded without
// --capture. A write that fails is said once on standard error (the file is
// cut back to its last whole record, so that it still opens and replays),
// and the count of records lost at the end.
#ifndef QX768_SIM_TRAFFIC_CAPTURE_H
#define QX768_SIM_TRAFFIC_CAPTURE_H

#include "capture/capture_writer.h"
#include "capture/line_capture.h"
#include "options.h"

#include <memory>

namespace sim {

class TrafficCapture {
public:
    // The exit status when records of the capture were lost and all else
    // went well.
    static constexpr int kExitCaptureLost = 8;

    TrafficCapture() = default;
    TrafficCapture(const TrafficCapture &) = delete;
    TrafficCapture &operator=(const TrafficCapture &) = delete;

    // Without --capture, does nothing and succeeds.
    bool open(const Options &options, capture::LineKind kind, const std::string &lineName, std::string &error);
    bool active() const { return line != nullptr; }
    void connected(int connection);
    void request(const std::vector<std::uint8_t> &bytes, const std::string &comment, int connection = 0);
    void answer(const std::vector<std::uint8_t> &bytes, const std::string &comment, int connection = 0);
    // At the end: says how many records were lost, if any, and gives the
    // exit status, `status` or kExitCaptureLost in its place when it is 0.
    int finish(int status);

private:
    void record(capture::Direction direction, const std::vector<std::uint8_t> &bytes, const std::string &comment,
                int connection);

    capture::CaptureWriter writer;
    std::unique_ptr<capture::LineCapture> line;
    std::string path;
    bool reported = false;
};

// Microseconds since 1970 on the system clock.
std::uint64_t captureTimeUs();

} // namespace sim

#endif
