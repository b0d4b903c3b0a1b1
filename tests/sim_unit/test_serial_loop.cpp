// The simulator's one serial run loop over a scripted line: which waits end
// a frame, what is answered, and how the loop ends.
#include "fault_layer.h"
#include "line.h"
#include "memory.h"
#include "options.h"
#include "rtu_server.h"
#include "traffic_capture.h"

#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Step {
    sim::LineRead result;
    Bytes bytes; // what a Bytes step reads
};

// What the loop did to the line, in order. It is shared, because the Line owns the ScriptedLine
// and serve() still needs the record after the run.
struct Seen {
    std::vector<int> waitsMs;
    std::vector<Bytes> written;
};

// Reads as the script says, then is stopped.
class ScriptedLine : public sim::SerialLine {
public:
    ScriptedLine(std::vector<Step> s, std::shared_ptr<Seen> seen) : steps(std::move(s)), log(std::move(seen)) {}
    sim::LineRead read(std::uint8_t *into, std::size_t size, int timeoutMs, int, std::size_t &got,
                       std::string &why) override
    {
        // Logged before the script is looked at, so the read that finds the script at its end
        // counts too: a script of one request gives two waits.
        log->waitsMs.push_back(timeoutMs);
        if (at == steps.size())
            return sim::LineRead::Stopped;
        const Step &s = steps[at++];
        if (s.result == sim::LineRead::Bytes) {
            EXPECT_LE(s.bytes.size(), size);
            std::copy(s.bytes.begin(), s.bytes.end(), into);
            got = s.bytes.size();
        }
        if (s.result == sim::LineRead::Failed)
            why = "the line failed: scripted";
        return s.result;
    }
    sim::Written write(const Bytes &bytes, int) override
    {
        log->written.push_back(bytes);
        return sim::Written::All;
    }
    bool hostAtSettings(const sim::Options &, std::string &) const override { return true; }

private:
    std::vector<Step> steps;
    std::size_t at = 0;
    std::shared_ptr<Seen> log;
};

constexpr int kGapMs = 37; // the line's, told apart from the idle wait
// Not handed to the server anywhere in serve(): it has to equal the wait the loop chooses itself
// while it holds no bytes.
constexpr int kIdleMs = 500;

struct Served {
    int status;
    Seen seen;
};

// Runs the server over the script on the calling thread and returns when run() does. The default
// options serve station 1, the one request() addresses.
Served serve(std::vector<Step> steps)
{
    sim::Options o;
    o.parity = 'N';
    sim::Memory memory(o.stations, sim::MemorySizes{o.coils, o.discreteInputs, o.holdingRegisters, o.inputRegisters});
    sim::FaultLayer faults(sim::FaultSettings{});
    sim::TrafficCapture capture;
    std::string error;
    EXPECT_TRUE(capture.open(o, capture::LineKind::Rtu, "scripted", error)) << error;
    auto seen = std::make_shared<Seen>();
    sim::Line line(std::make_unique<ScriptedLine>(std::move(steps), seen), "scripted", kGapMs);
    sim::RtuServer server(o, line, memory, faults, capture, nullptr);
    // run() takes a descriptor to be stopped by. Nothing is written to this pipe and its write end
    // stays open until run() has returned, so the end comes from the script; closing it earlier
    // would make the read end readable.
    int stop[2];
    EXPECT_EQ(pipe(stop), 0);
    const int status = server.run(stop[0]);
    close(stop[0]);
    close(stop[1]);
    return {status, *seen};
}

// Station 1 reads one holding register at address 0: six bytes and the two of the CRC.
Bytes request()
{
    Bytes r{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    qx768::appendCrc(r);
    return r;
}

Bytes head()
{
    const Bytes r = request();
    return Bytes(r.begin(), r.begin() + 3);
}

// The five bytes head() leaves out, cut from a whole request so that the CRC fits once both parts
// are joined.
Bytes tail()
{
    const Bytes r = request();
    return Bytes(r.begin() + 3, r.end());
}

} // namespace

TEST(SimSerialLoop, OnlyASilenceEndsAFrameThatIsNotWhole)
{
    using sim::LineRead;
    // The expected answer is taken from a plain run and not written out, so the rows below test
    // the framing and not the reply's content.
    const Served whole = serve({{LineRead::Bytes, request()}});
    ASSERT_EQ(whole.seen.written.size(), 1u);
    const Bytes answer = whole.seen.written[0];
    // Five bytes is the shortest reply, an exception; function 3 without the 0x80 bit then shows
    // that this one is none.
    ASSERT_GE(answer.size(), 5u);
    EXPECT_EQ(answer[1], 0x03);

    const struct {
        const char *name;
        std::vector<Step> steps;
        std::vector<Bytes> written;
        // One entry for each read: the idle wait while nothing is held, the gap while part of a
        // frame is. In the split row head is read under the idle wait, Again and tail under the
        // gap, and the last read is idle again.
        std::vector<int> waitsMs;
    } cases[] = {
        {"whole in one read", {{LineRead::Bytes, request()}}, {answer}, {kIdleMs, kIdleMs}},
        // A pty without a host: no bytes, but no silence either.
        {"split, nothing yet between",
         {{LineRead::Bytes, head()}, {LineRead::Again, {}}, {LineRead::Bytes, tail()}},
         {answer},
         {kIdleMs, kGapMs, kGapMs, kIdleMs}},
        {"split by a silence: two bad frames, no answer",
         {{LineRead::Bytes, head()}, {LineRead::Silence, {}}, {LineRead::Bytes, tail()}, {LineRead::Silence, {}}},
         {},
         {kIdleMs, kGapMs, kIdleMs, kGapMs, kIdleMs}},
        {"a silence with nothing held is nothing",
         {{LineRead::Silence, {}}, {LineRead::Bytes, request()}},
         {answer},
         {kIdleMs, kIdleMs, kIdleMs}},
        {"two requests in one read", {{LineRead::Bytes, [] {
                                           // Sixteen bytes at once: both requests are answered
                                           // before the next read, hence two answers and just two
                                           // waits.
                                           Bytes two = request();
                                           const Bytes r = request();
                                           two.insert(two.end(), r.begin(), r.end());
                                           return two;
                                       }()}},
         {answer, answer},
         {kIdleMs, kIdleMs}},
    };
    for (const auto &c : cases) {
        const Served r = serve(c.steps);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.seen.written, c.written) << c.name;
        EXPECT_EQ(r.seen.waitsMs, c.waitsMs) << c.name;
    }
}

TEST(SimSerialLoop, EndsWithTheStopOrTheLinesFailure)
{
    using sim::LineRead;
    const struct {
        const char *name;
        std::vector<Step> steps;
        int status;
        // In the last row the request after the failure must not be answered, so the count stays
        // at 1.
        std::size_t answers;
    } cases[] = {
        {"stopped at once", {{LineRead::Stopped, {}}}, 0, 0},
        {"stopped with half a frame held", {{LineRead::Bytes, head()}, {LineRead::Stopped, {}}}, 0, 0},
        {"failed after an answer",
         {{LineRead::Bytes, request()}, {LineRead::Failed, {}}, {LineRead::Bytes, request()}},
         1,
         1},
    };
    for (const auto &c : cases) {
        const Served r = serve(c.steps);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.seen.written.size(), c.answers) << c.name;
    }
}
