// Fuzz target: the simulator's framer and slave, fed arbitrary bytes in
// either framing as a line delivers them, in chunks with or without silence
// between them. Properties: nothing crashes or waits; every answer is a
// Modbus RTU frame with a right CRC from a served station; and once the line
// has fallen silent, a good request is answered exactly once, with the
// values the memory holds.
//
// Input: byte 0 picks the framing (bit 0: record framing). Then chunks, each
// a control byte and its bytes: bits 0-5 the chunk's length, bit 6 silence
// after it, bit 7 complete it as a frame (RTU: append its CRC; record: set
// its length byte and append its sum), so that valid requests are common.
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/request_framer.h"
#include "sim/slave.h"

#include "codec/checksums.h"
#include "codec/record_frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kStations[] = {1, 2};
constexpr std::uint8_t kChunkLength = 0x3F, kSilenceAfter = 0x40, kCompleteFrame = 0x80;
constexpr std::size_t kCrcLength = 2;
constexpr std::size_t kShortestAnswer = 5; // station, function, one byte, CRC

struct Simulated {
    sim::Memory memory{std::vector<int>(std::begin(kStations), std::end(kStations)),
                       sim::MemorySizes{sim::kDefaultCoils, sim::kDefaultDiscreteInputs,
                                        sim::kDefaultHoldingRegisters, sim::kDefaultInputRegisters}};
    sim::Slave rtu{memory, sim::Framing::Rtu};
    sim::Slave record{memory, sim::Framing::Record};
};

Simulated &simulated()
{
    static Simulated s;
    return s;
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void appendCrc(std::vector<std::uint8_t> &f)
{
    const std::uint16_t c = qx768::crc16(f.data(), static_cast<std::uint16_t>(f.size()));
    f.push_back(static_cast<std::uint8_t>(c & 0xFF));
    f.push_back(static_cast<std::uint8_t>(c >> 8));
}

bool crcRight(const std::vector<std::uint8_t> &f)
{
    const std::size_t at = f.size() - kCrcLength;
    const std::uint16_t c = qx768::crc16(f.data(), static_cast<std::uint16_t>(at));
    return f[at] == (c & 0xFF) && f[at + 1] == (c >> 8);
}

bool served(int station)
{
    for (int s : kStations)
        if (s == station)
            return true;
    return false;
}

// What any answer must be, whatever the request.
void checkAnswer(const std::vector<std::uint8_t> &answer)
{
    if (answer.empty())
        return;
    require(answer.size() >= kShortestAnswer && answer.size() <= sim::kMaxFrame);
    require(crcRight(answer));
    require(served(answer[0]));
}

std::vector<std::vector<std::uint8_t>> serve(sim::Slave &slave, const std::vector<sim::Frame> &frames)
{
    std::vector<std::vector<std::uint8_t>> answers;
    for (const sim::Frame &f : frames) {
        std::string note;
        std::vector<std::uint8_t> answer = slave.handle(f, note);
        checkAnswer(answer);
        if (!answer.empty())
            answers.push_back(std::move(answer));
    }
    return answers;
}

std::vector<std::vector<std::uint8_t>> silence(sim::Slave &slave, sim::RequestFramer &framer)
{
    if (framer.idle())
        return {};
    return serve(slave, {framer.silence()});
}

// Completed frames go mostly to the stations served (1, 2), to all (0) or
// to one not served (3), and name mostly valid operations and areas.
void completeFrame(std::vector<std::uint8_t> &chunk, sim::Framing framing)
{
    if (framing == sim::Framing::Rtu) {
        if (!chunk.empty())
            chunk[0] %= 4;
        appendCrc(chunk);
        return;
    }
    chunk.resize(std::max<std::size_t>(chunk.size(), qx768::kRecordHeaderLength));
    chunk[2] %= 2;  // operation
    chunk[4] %= 4;  // station
    chunk[5] = 0;   // area type, high byte
    chunk[6] %= 11; // area type, low byte: 0..9 and one that names no area
    chunk[0] = static_cast<std::uint8_t>(chunk.size() + 1);
    chunk.push_back(static_cast<std::uint8_t>(qx768::byteSum(chunk.data(), static_cast<std::uint16_t>(chunk.size()))));
}

// A read of station 1's holding registers, in the framing's own form.
std::vector<std::uint8_t> goodRequest(sim::Framing framing, int address, int count)
{
    if (framing == sim::Framing::Record) {
        QueuedRequest r{};
        r.station = 1;
        r.areaType = 7; // holding registers from 0
        r.startAddress = address;
        r.length = count;
        const QByteArray b = qx768::buildRecordReadFrame(r).bytes;
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }
    std::vector<std::uint8_t> f = {1, 3, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                                   0, static_cast<std::uint8_t>(count)};
    appendCrc(f);
    return f;
}

std::vector<std::uint8_t> expectedReply(const modbus_mapping_t *m, int address, int count)
{
    std::vector<std::uint8_t> f = {1, 3, static_cast<std::uint8_t>(2 * count)};
    for (int i = 0; i < count; ++i) {
        f.push_back(static_cast<std::uint8_t>(m->tab_registers[address + i] >> 8));
        f.push_back(static_cast<std::uint8_t>(m->tab_registers[address + i]));
    }
    appendCrc(f);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Simulated &s = simulated();
    const sim::Framing framing = data[0] & 1 ? sim::Framing::Record : sim::Framing::Rtu;
    sim::Slave &slave = framing == sim::Framing::Record ? s.record : s.rtu;
    sim::RequestFramer framer(framing);
    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t length = std::min<std::size_t>(control & kChunkLength, size - at);
        std::vector<std::uint8_t> chunk(data + at, data + at + length);
        at += length;
        if (control & kCompleteFrame)
            completeFrame(chunk, framing);
        serve(slave, framer.push(chunk.data(), chunk.size()));
        if (control & kSilenceAfter)
            silence(slave, framer);
    }
    silence(slave, framer);

    // The line is silent: a good request now gets exactly its one answer.
    const int count = 1 + static_cast<int>(size % 16);
    const int address = static_cast<int>((size * 7919) % static_cast<std::size_t>(sim::kDefaultHoldingRegisters - count));
    const std::vector<std::uint8_t> request = goodRequest(framing, address, count);
    std::vector<std::vector<std::uint8_t>> answers = serve(slave, framer.push(request.data(), request.size()));
    for (auto &late : silence(slave, framer))
        answers.push_back(std::move(late));
    require(answers.size() == 1);
    require(answers[0] == expectedReply(s.memory.station(1), address, count));
    return 0;
}
